"""The page's layout in the real window at its smallest size, 720 × 480, full of entries and jobs:
the window itself never scrolls, the status area keeps its share of the height, the table head
stays put while the table scrolls, long names end in an ellipsis, and disabled buttons are drawn
faint and ignore the pointer."""

import os
import sys
import unittest

from selenium.webdriver.common.action_chains import ActionChains

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import server_window  # noqa: E402

ENTRIES = 200
LONG_NAME = "relatório de entrega do material de campanha do segundo semestre, versão final aprovada.pdf"
LONG_LABEL = "Projeto Aurora — entrega do material de campanha do segundo semestre, versão revisada"

# Every measurement in one go: the page redraws with each poll.
MEASURE = """
const rect = (e) => e.getBoundingClientRect();
const root = document.documentElement;
const status = document.querySelector("section.status");
const box = document.querySelector("div.tabela-rolagem");
const head = () => rect(box.querySelector("table.fila thead th")).top;
const headBefore = head();
box.scrollTop = box.scrollHeight;
const lists = [...document.querySelectorAll("section.paineis ul.lista")];
for (const list of lists) list.scrollTop = list.scrollHeight;
const cut = (e) => {
  const style = getComputedStyle(e);
  return {textOverflow: style.textOverflow, whiteSpace: style.whiteSpace, overflowX: style.overflowX,
          cut: e.scrollWidth > e.clientWidth};
};
const longNames = [...document.querySelectorAll("ul.lista span.nome")]
  .filter((e) => e.textContent.trim() === arguments[0]);
return {
  inner: [innerWidth, innerHeight],
  document: [root.scrollWidth, root.scrollHeight, document.body.scrollHeight],
  pageScroll: [scrollX, scrollY, root.scrollTop, document.body.scrollTop],
  rootFont: parseFloat(getComputedStyle(root).fontSize),
  statusHeight: rect(status).height,
  panelsBottom: rect(document.querySelector("section.paineis")).bottom,
  statusTop: rect(status).top,
  statusBottom: rect(status).bottom,
  tableScrolled: box.scrollTop,
  head: [rect(box).top, headBefore, head()],
  listsScrolled: lists.map((list) => list.scrollTop),
  names: longNames.map(cut),
  access: cut(document.querySelector("header.top span.acesso")),
};
"""


class LayoutTest(server_window.ServerWindowTestCase):

    access_label = LONG_LABEL
    screenshot_prefix = "layout"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Both panels list 200 entries, one of them with a long name; the remote folder "lote"
        # brings 200 jobs when it is fetched.
        lote = os.path.join(cls.remote_root, "lote")
        os.makedirs(lote)
        for folder, count in ((cls.home, ENTRIES - 1), (cls.remote_root, ENTRIES - 2), (lote, ENTRIES)):
            for i in range(count):
                with open(os.path.join(folder, f"arquivo-{i:03}.txt"), "w") as f:
                    f.write(str(i))
        for folder in (cls.home, cls.remote_root):
            with open(os.path.join(folder, LONG_NAME), "w") as f:
                f.write("x")

    def resize(self, driver, width, height):
        window = self.app_window()
        self.xdotool("windowsize", window, str(width), str(height))
        harness.wait_for(lambda: driver.execute_script("return [innerWidth, innerHeight];") == [width, height],
                         what=f"the page at {width} × {height}")

    def list_length(self, driver, panel):
        return driver.execute_script(
            "return document.querySelectorAll('section.paineis div.painel')[arguments[0]]"
            "?.querySelectorAll('ul.lista li').length ?? 0;", panel)

    def test_full_window_at_the_smallest_size(self):
        driver = self.open_app()
        self.resize(driver, 720, 480)
        self.type_user(driver, self.testbed["user"])
        self.choose_access_file(driver)
        self.one(driver, "section.entrada button.primary").click()
        self.one(driver, "section.center:not(.entrada) button.primary").click()
        harness.wait_for(lambda: self.list_length(driver, 0) == ENTRIES and self.list_length(driver, 1) == ENTRIES,
                         what="both full listings")
        self.act(lambda: self.row(driver, 1, "lote").click())
        self.one(driver, "section.paineis div.painel:nth-child(2) .painel-rodape button.primary").click()
        self.wait_until_all_done(driver, ENTRIES, timeout=180)
        self.screenshot(driver, "720x480")

        m = driver.execute_script(MEASURE, LONG_NAME)
        width, height = m["inner"]
        self.assertEqual((width, height), (720, 480))
        # The document is exactly the window: nothing to scroll, and scrolling inside moved nothing.
        self.assertEqual(m["document"], [width, height, height])
        self.assertEqual(m["pageScroll"], [0, 0, 0, 0])
        # The status area keeps 38 % of the height, at least 11rem; the panels end where it starts.
        self.assertAlmostEqual(m["statusHeight"], max(0.38 * height, 11 * m["rootFont"]), delta=0.5)
        self.assertAlmostEqual(m["statusBottom"], height, delta=0.5)
        self.assertAlmostEqual(m["panelsBottom"], m["statusTop"], delta=1.5)
        # The lists and the table scroll inside their boxes; the head stays at the box's top.
        self.assertTrue(all(scrolled > 0 for scrolled in m["listsScrolled"]), m["listsScrolled"])
        self.assertGreater(m["tableScrolled"], 0)
        box_top, head_before, head_after = m["head"]
        self.assertAlmostEqual(head_before, box_top, delta=0.5)
        self.assertAlmostEqual(head_after, box_top, delta=0.5)
        # Long names and the long access label stay on one line, cut with an ellipsis.
        one_line = {"textOverflow": "ellipsis", "whiteSpace": "nowrap", "overflowX": "hidden", "cut": True}
        self.assertEqual(m["names"], [one_line, one_line])
        self.assertEqual(m["access"], one_line)

        # With nothing selected both transfer buttons are disabled: faint, and unmoved by the pointer.
        for css in ("section.paineis div.painel:nth-child(1) .painel-rodape button.primary",
                    "section.paineis div.painel:nth-child(2) .painel-rodape button.primary"):
            with self.subTest(button=css):
                button = self.one(driver, css)
                self.assertFalse(button.is_enabled())
                looks = "const s = getComputedStyle(arguments[0]); return [s.opacity, s.backgroundColor, s.borderColor];"
                before = driver.execute_script(looks, button)
                self.assertEqual(before[0], "0.35")
                ActionChains(driver).move_to_element(button).perform()
                harness.wait_for(lambda: driver.execute_script("return arguments[0].matches(':hover');", button),
                                 what="the pointer over the button")
                harness.wait_for(lambda: driver.execute_script("return document.getAnimations().length === 0;"),
                                 what="the transitions to end")
                self.assertEqual(driver.execute_script(looks, button), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
