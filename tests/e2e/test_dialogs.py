"""Native dialogs: the open-file dialog answers the chosen path or null, and the page's
alert and confirm are native dialogs of the window."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

OPEN_OPTIONS = {"options": {"multiple": False, "directory": False,
                            "filters": [{"name": "Acesso Mirovel Transfer", "extensions": ["zantra"]}]}}


class DialogTest(harness.WindowTestCase):

    def focus(self, window_id):
        self.xdotool("windowactivate", "--sync", window_id)

    def test_open_dialog_answers_the_chosen_path_or_null(self):
        driver = self.open_app()
        folder = tempfile.mkdtemp(dir=self.state_dir)
        access_file = os.path.join(folder, "cliente acesso.zantra")
        with open(access_file, "w") as f:
            f.write("{}")

        call = self.start_invoke(driver, "plugin:dialog|open", OPEN_OPTIONS)
        dialog = self.find_window("^Abrir$")
        self.assertEqual(self.type_location(dialog, access_file, self.answer(driver, call)), ("ok", access_file))

        call = self.start_invoke(driver, "plugin:dialog|open", OPEN_OPTIONS)
        dialog = self.find_window("^Abrir$")
        self.focus(dialog)
        self.xdotool("key", "Escape")
        self.assertEqual(self.call_result(driver, call), ("ok", None))

    def test_open_dialog_lists_access_files_in_any_letter_case(self):
        driver = self.open_app()
        folder = tempfile.mkdtemp(dir=self.state_dir)
        for name in ("ACESSO.ZANTRA", "leia-me.txt"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("{}")

        call = self.start_invoke(driver, "plugin:dialog|open", OPEN_OPTIONS)
        dialog = self.find_window("^Abrir$")
        # The location field completes names only from the files the filter lets through,
        # once the folder is read.
        self.assertEqual(self.type_location(dialog, folder + "/", self.answer(driver, call), keys=("Tab", "Return")),
                         ("ok", os.path.join(folder, "ACESSO.ZANTRA")))

    def test_open_dialog_refuses_options_it_does_not_offer(self):
        driver = self.open_app()
        for options in ({"options": {"multiple": True}}, {"options": {"directory": True}},
                        {"options": {"filters": [{"name": "x"}]}}):
            with self.subTest(options=options):
                kind, error = self.invoke(driver, "plugin:dialog|open", options)
                self.assertEqual(kind, "error")
                self.assertIn("plugin:dialog|open", error)

    def test_confirm_and_alert_are_native_dialogs(self):
        driver = self.open_app()
        for key, expected in (("Return", True), ("Escape", False)):
            with self.subTest(key=key):
                driver.execute_script(
                    "window.__answer = undefined; setTimeout(() => { window.__answer = confirm('Remover?'); }, 0);")
                dialog = harness.wait_for(lambda: self._dialog_window(), what="the confirm dialog")
                self.focus(dialog)
                self.xdotool("key", key)
                harness.wait_for(lambda: driver.execute_script("return window.__answer !== undefined;"),
                                 what="the confirm answer")
                self.assertEqual(driver.execute_script("return window.__answer;"), expected)
        driver.execute_script("window.__done = false; setTimeout(() => { alert('Pronto'); window.__done = true; }, 0);")
        dialog = harness.wait_for(lambda: self._dialog_window(), what="the alert dialog")
        self.focus(dialog)
        self.xdotool("key", "Return")
        harness.wait_for(lambda: driver.execute_script("return window.__done;"), what="the alert to close")

    def answer(self, driver, call):
        """The call's answer, for `type_location`."""
        return lambda timeout: self.call_result(driver, call, timeout=timeout)

    def _dialog_window(self):
        """A second visible window titled like the app: the message dialog."""
        ids = self.xdotool("search", "--onlyvisible", "--name", "^Mirovel Transfer$").split()
        return ids[-1] if len(ids) > 1 else None


if __name__ == "__main__":
    unittest.main(verbosity=2)
