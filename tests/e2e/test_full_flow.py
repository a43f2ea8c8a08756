"""The whole road in the real window: the user name and the access file (chosen in the native
dialog), a refused user name with its technical details, "Acessar", "Conectar", sending files
chosen in the local panel, fetching them back into another local folder, and the notification
of a finished queue. The server is a throw-away sshd on 127.0.0.1 and the access file comes
from the independent issuer, so the bytes on both sides can be compared on this disk."""

import hashlib
import os
import subprocess
import sys
import unittest

import dbus
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import server_window  # noqa: E402

WRONG_USER_MESSAGE = ("O usuário não corresponde a este arquivo de acesso. Confira o usuário que a Mirovel lhe "
                      "enviou — ele veio separado do arquivo.")
WRONG_USER_DETAIL = "falha ao decifrar o pacote com o usuário informado"
FILES = {"relatório final.pdf": 1536 * 1024 + 7, "fotos.zip": 700 * 1024, "notas.txt": 3}


class FullFlowTest(server_window.ServerWindowTestCase):

    screenshot_prefix = "fluxo"

    # --- the flow ---------------------------------------------------------------------------

    def test_open_connect_send_and_fetch_in_the_window(self):
        record = os.path.join(self.state_dir, "notificacoes.jsonl")
        self.processes.start([sys.executable, os.path.join(os.path.dirname(__file__), "fake_notifications.py"),
                              record], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bus = dbus.SessionBus()
        harness.wait_for(lambda: bus.name_has_owner("org.freedesktop.Notifications"), what="the notification server")
        os.makedirs(os.path.join(self.home, "baixados"))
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
