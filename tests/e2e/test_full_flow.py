"""The whole road in the real window: the user name and the access file (chosen in the native
dialog), a refused user name with its technical details, "Acessar", "Conectar", sending files
chosen in the local panel, fetching them back into another local folder, and the notification
of a finished queue. The server is a throw-away sshd on 127.0.0.1 and the access file comes
from the independent issuer, so the bytes on both sides can be compared on this disk."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbus
from selenium.webdriver.common.action_chains import ActionChains
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

SUPPORT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support")
SIGNING_KEY = os.environ.get("ZANTRA_DEV_SIGNING_KEY", "")
PYTHON = "/usr/bin/python3"

WRONG_USER_MESSAGE = ("O usuário não corresponde a este arquivo de acesso. Confira o usuário que a Mirovel lhe "
                      "enviou — ele veio separado do arquivo.")
WRONG_USER_DETAIL = "falha ao decifrar o pacote com o usuário informado"
FILES = {"relatório final.pdf": 1536 * 1024 + 7, "fotos.zip": 700 * 1024, "notas.txt": 3}


class FullFlowTest(harness.WindowTestCase):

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
        os.makedirs(os.path.join(cls.home, "baixados"))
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
                        "--remote-path", cls.remote_root, "--direction", "both", "--label", "Projeto Aurora",
                        "--folder-name", "Entregas", "--out", cls.access_file],
                       check=True, timeout=60, stdout=subprocess.DEVNULL)

    # --- page helpers -----------------------------------------------------------------------

    def screenshot(self, driver, name):
        # Progress bars move to their width over a short transition: take the settled picture.
        harness.wait_for(lambda: driver.execute_script("return document.getAnimations().length === 0;"),
                         what="the transitions to end")
        path = harness.artifact_path(f"fluxo-{name}.png")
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

    def wait_until_all_done(self, driver, count):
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
        harness.wait_for(done, timeout=60, what=f"{count} finished jobs")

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

    # --- the flow ---------------------------------------------------------------------------

    def test_open_connect_send_and_fetch_in_the_window(self):
        record = os.path.join(self.state_dir, "notificacoes.jsonl")
        self.processes.start([sys.executable, os.path.join(os.path.dirname(__file__), "fake_notifications.py"),
                              record], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bus = dbus.SessionBus()
        harness.wait_for(lambda: bus.name_has_owner("org.freedesktop.Notifications"), what="the notification server")
        contents = {}
        for name, size in FILES.items():
            contents[name] = os.urandom(size)
            with open(os.path.join(self.home, name), "wb") as f:
                f.write(contents[name])

        driver = self.open_app()
        self.assertEqual(self.text(self.one(driver, "section.entrada h1")), "Acessar material")
        self.screenshot(driver, "1-entrada")

        # A user name that does not open the file: its message, and the detail under the disclosure.
        self.type_user(driver, "outra.pessoa")
        self.choose_access_file(driver)
        self.one(driver, "section.entrada button.primary").click()
        self.assertEqual(self.text(self.one(driver, "div.error[role=alert] p")), WRONG_USER_MESSAGE)
        summary = self.one(driver, "div.error details summary")
        self.assertEqual(self.text(summary), "Detalhes técnicos")
        code = self.one(driver, "div.error details code")
        self.assertFalse(code.is_displayed())
        summary.click()
        harness.wait_for(code.is_displayed, what="the technical details")
        self.assertEqual(self.text(code), WRONG_USER_DETAIL)
        self.screenshot(driver, "2-usuario-errado")

        # The right user name opens it; the error goes with the next call.
        self.type_user(driver, self.testbed["user"])
        self.one(driver, "section.entrada button.primary").click()
        self.assertEqual(self.text(self.one(driver, "section.center:not(.entrada) h1")), "Projeto Aurora")
        self.assertEqual(driver.find_elements(By.CSS_SELECTOR, "div.error"), [])
        self.assertIn("Você pode enviar e baixar arquivos · pasta Entregas · expira em",
                      self.text(self.one(driver, "section.center:not(.entrada) p.muted")))
        self.screenshot(driver, "3-acesso")

        connect = self.one(driver, "section.center:not(.entrada) button.primary")
        self.assertEqual(self.text(connect), "Conectar")
        connect.click()
        # Connected: the local panel shows the home folder, the remote one the start folder.
        for name in FILES:
            self.row(driver, 0, name)
        self.row(driver, 0, "baixados")
        harness.wait_for(lambda: self.texts(driver, "section.paineis div.painel:nth-child(2) ul.lista li")
                         == ["Pasta vazia"], what="the empty remote folder")
        self.screenshot(driver, "4-conectado")

        # Send the three files.
        self.select_rows(driver, 0, list(FILES))
        send = self.one(driver, "section.paineis div.painel:nth-child(1) .painel-rodape button.primary")
        self.assertEqual(self.text(send), "Enviar (3) →")
        send.click()
        self.wait_until_all_done(driver, len(FILES))
        self.screenshot(driver, "5-enviados")
        for name, data in contents.items():
            with open(os.path.join(self.remote_root, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
            with open(os.path.join(self.remote_root, name + ".sha256"), encoding="utf-8") as f:
                self.assertEqual(f.read(), f"{hashlib.sha256(data).hexdigest()}  {name}\n")
        # 2290698 bytes in all.
        finished = {"app_name": "Mirovel Transfer", "summary": "Mirovel Transfer", "body": "3 arquivo(s) · 2.2 MB concluídos."}
        self.assertEqual(harness.wait_for(lambda: harness.read_json_lines(record), what="the notification"), [finished])

        # Fetch them back into another local folder: the finished queue refreshed the remote panel.
        driver.find_element(By.XPATH, "//section[@class='status']//button[normalize-space()='Limpar concluídos']").click()
        harness.wait_for(lambda: self.texts(driver, "table.fila tbody tr td.vazio"), what="the emptied table")
        self.act(lambda: ActionChains(driver).double_click(self.row(driver, 0, "baixados")).perform())
        harness.wait_for(lambda: self.texts(driver, "section.paineis div.painel:nth-child(1) ul.lista li")
                         == ["Pasta vazia"], what="the empty local folder")
        self.select_rows(driver, 1, list(FILES))
        fetch = self.one(driver, "section.paineis div.painel:nth-child(2) .painel-rodape button.primary")
        self.assertEqual(self.text(fetch), "← Baixar (3)")
        fetch.click()
        self.wait_until_all_done(driver, len(FILES))
        for name in FILES:
            self.row(driver, 0, name)
        self.screenshot(driver, "6-baixados")
        for name, data in contents.items():
            with open(os.path.join(self.home, "baixados", name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        self.assertEqual(sorted(os.listdir(os.path.join(self.home, "baixados"))), sorted(FILES))
        # Emptying the table re-armed the check: the second batch brings its own notification.
        harness.wait_for(lambda: len(harness.read_json_lines(record)) == 2, what="the second notification")
        self.assertEqual(harness.read_json_lines(record), [finished, finished])

        # Disconnecting leads back to the access screen.
        self.one(driver, "header.top button.ghost").click()
        self.assertEqual(self.text(self.one(driver, "section.center:not(.entrada) button.primary")), "Conectar")


if __name__ == "__main__":
    unittest.main(verbosity=2)
