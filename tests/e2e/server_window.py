"""Window tests against a real server: a throw-away sshd on 127.0.0.1, an access file for it
from the independent issuer, a home folder of the test for the local panel, and helpers that
drive the page through WebDriver."""

import os

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import harness
import served_access


class ServerWindowTestCase(served_access.ServedWindowTestCase):
    """One server, one access file (direction "both") and one home folder per test class."""

    access_name = "acesso do cliente.zantra"
    screenshot_prefix = "janela"

    @classmethod
    def _start_webdriver(cls):
        # The app inherits the WebDriver server's environment: its home folder, which the local
        # panel shows first, is a folder of this test.
        cls.home = os.path.join(cls.state_dir, "casa")
        os.makedirs(cls.home)
        cls.env["HOME"] = cls.home
        return super()._start_webdriver()

    # --- page helpers -----------------------------------------------------------------------

    def screenshot(self, driver, name):
        # Progress bars move to their width over a short transition: take the settled picture.
        harness.wait_for(lambda: driver.execute_script("return document.getAnimations().length === 0;"),
                         what="the transitions to end")
        path = harness.artifact_path(f"{self.screenshot_prefix}-{name}.png")
        self.assertTrue(driver.save_screenshot(path))

    def one(self, driver, css):
        return harness.wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, css), what=css)[0]

    @staticmethod
    def text(element):
        """The element's text as written in the page (the style may change its letter case)."""
        return " ".join(element.get_property("textContent").split())

    def texts(self, driver, css):
        """The texts of the matching elements, read in one go: the page redraws with every poll."""
        return driver.execute_script(
            "return [...document.querySelectorAll(arguments[0])]"
            ".map((e) => e.textContent.split(/\\s+/).filter(Boolean).join(' '));", css)

    def row(self, driver, panel, name):
        """The listing row of `name` in the local (0) or remote (1) panel."""
        return harness.wait_for(lambda: driver.execute_script(
            """
            const [panel, name] = arguments;
            const panels = document.querySelectorAll("section.paineis div.painel");
            if (panels.length < 2) return null;
            return [...panels[panel].querySelectorAll("ul.lista li")]
              .find((li) => li.querySelector("span.nome")?.textContent.trim() === name) ?? null;
            """, panel, name), what=f"the row {name!r}")

    def act(self, action):
        """Runs an action on elements again when a redraw replaced one of them meanwhile."""
        for _ in range(10):
            try:
                return action()
            except StaleElementReferenceException:
                continue
        return action()

    def select_rows(self, driver, panel, names):
        first, *rest = names
        self.act(lambda: self.row(driver, panel, first).click())
        for name in rest:
            self.act(lambda: ActionChains(driver).key_down(Keys.CONTROL).click(self.row(driver, panel, name))
                     .key_up(Keys.CONTROL).perform())
        harness.wait_for(lambda: self.selected(driver, panel) == sorted(names), what="the selection")

    def selected(self, driver, panel):
        return sorted(self.texts(driver, f"section.paineis div.painel:nth-child({panel + 1}) ul.lista li.sel span.nome"))

    def wait_until_all_done(self, driver, count, timeout=60):
        """The table shows `count` jobs, each "Concluído", and the footer says the queue stopped."""
        def done():
            table = driver.execute_script(
                """
                const rows = [...document.querySelectorAll("table.fila tbody tr")];
                const footer = document.querySelector("div.status-rodape");
                return {rows: rows.map((tr) => [tr.className, tr.cells[5]?.textContent]),
                        footer: footer ? footer.textContent : null};
                """)
            return (len(table["rows"]) == count
                    and all(row == ["estado-concluido", "Concluído"] for row in table["rows"])
                    and table["footer"] is not None and table["footer"].endswith("fila parada"))
        harness.wait_for(done, timeout=timeout, what=f"{count} finished jobs")

    def choose_access_file(self, driver):
        """Clicks the drop zone and types the path into the native dialog's location field."""
        self.one(driver, "div.dropzone").click()
        dialog = self.find_window("^Abrir$")
        name = os.path.basename(self.access_file)
        self.type_location(dialog, self.access_file, lambda timeout: harness.wait_for(
            lambda: name in self.texts(driver, "div.dropzone strong"), timeout=timeout,
            what="the access file to be taken from the dialog"))

    def type_user(self, driver, text):
        field = self.one(driver, "section.entrada input[type=text]")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.BACKSPACE)
        field.send_keys(text)

