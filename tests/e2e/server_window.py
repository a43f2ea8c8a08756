"""Window tests against a real server: a throw-away sshd on 127.0.0.1, an access file for it
from the independent issuer, a home folder of the test for the local panel, and helpers that
drive the page through WebDriver."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import harness

SUPPORT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support")
SIGNING_KEY = os.environ.get("ZANTRA_DEV_SIGNING_KEY", "")
PYTHON = "/usr/bin/python3"


class ServerWindowTestCase(harness.WindowTestCase):
    """One server, one access file (direction "both") and one home folder per test class."""

    access_label = "Projeto Aurora"
    screenshot_prefix = "janela"

    @classmethod
    def setUpClass(cls):
        if not SIGNING_KEY or not os.path.exists(SIGNING_KEY):
            raise unittest.SkipTest("ZANTRA_DEV_SIGNING_KEY does not name the development signing key")
        cls.testbed = None
        super().setUpClass()
        try:
            cls._start_testbed()
        except BaseException:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.testbed:
            subprocess.run([PYTHON, os.path.join(SUPPORT, "testbed.py"), "stop", "--pid", str(cls.testbed["pid"])],
                           timeout=30)
            shutil.rmtree(cls.testbed["dir"], ignore_errors=True)
        super().tearDownClass()

    @classmethod
    def _start_webdriver(cls):
        # The app inherits the WebDriver server's environment: its home folder, which the local
        # panel shows first, is a folder of this test.
        cls.home = os.path.join(cls.state_dir, "casa")
        os.makedirs(cls.home)
        cls.env["HOME"] = cls.home
        return super()._start_webdriver()

    @classmethod
    def _start_testbed(cls):
        folder = tempfile.mkdtemp(prefix="mirovel-e2e-sshd-")
        out = subprocess.run([PYTHON, os.path.join(SUPPORT, "testbed.py"), "start", "--dir", folder],
                             capture_output=True, text=True, timeout=60, check=True).stdout
        cls.testbed = json.loads(out)
        cls.remote_root = os.path.join(folder, "remoto")
        os.makedirs(cls.remote_root)
        cls.access_file = os.path.join(cls.state_dir, "acesso do cliente.zantra")
        subprocess.run([PYTHON, os.path.join(SUPPORT, "issue_access.py"), "--signing-key", SIGNING_KEY,
                        "--username", cls.testbed["user"], "--host", cls.testbed["host"],
                        "--port", str(cls.testbed["port"]), "--fingerprint", cls.testbed["fingerprint"],
                        "--private-key", cls.testbed["user_key"], "--certificate", cls.testbed["user_cert"],
                        "--remote-path", cls.remote_root, "--direction", "both", "--label", cls.access_label,
                        "--folder-name", "Entregas", "--out", cls.access_file],
                       check=True, timeout=60, stdout=subprocess.DEVNULL)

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
        """Clicks the drop zone and types the path into the native dialog's location field
        (which appears a moment after ctrl+L, so the entry is repeated until it took)."""
        self.one(driver, "div.dropzone").click()
        dialog = self.find_window("^Abrir$")
        name = os.path.basename(self.access_file)
        for _ in range(5):
            self.xdotool("windowactivate", "--sync", dialog)
            self.xdotool("key", "--clearmodifiers", "ctrl+l")
            self.xdotool("key", "--clearmodifiers", "ctrl+a")
            self.xdotool("type", "--delay", "5", self.access_file)
            self.xdotool("key", "Return")
            try:
                harness.wait_for(lambda: name in self.texts(driver, "div.dropzone strong"), timeout=3)
                return
            except AssertionError:
                continue
        self.fail("the access file was not taken from the dialog")

    def type_user(self, driver, text):
        field = self.one(driver, "section.entrada input[type=text]")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.BACKSPACE)
        field.send_keys(text)

