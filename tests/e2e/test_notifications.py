"""Desktop notifications through the page bridge: the permission follows whether a
notification server answers, and a notification reaches the server with its title and body."""

import os
import subprocess
import sys
import unittest

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

SERVER_NAME = "org.freedesktop.Notifications"


class NotificationTest(harness.WindowTestCase):

    def test_permission_and_notification_follow_the_notification_server(self):
        driver = self.open_app()
        bus = dbus.SessionBus()
        self.assertFalse(bus.name_has_owner(SERVER_NAME))

        # No server on the bus: no permission, and showing fails with a text.
        self.assertEqual(self.invoke(driver, "plugin:notification|is_permission_granted", {}), ("ok", False))
        self.assertEqual(self.invoke(driver, "plugin:notification|request_permission", {}), ("ok", "denied"))
        kind, error = self.invoke(driver, "plugin:notification|notify", {"options": {"title": "x", "body": "y"}})
        self.assertEqual(kind, "error")
        self.assertIsInstance(error, str)

        record = os.path.join(self.state_dir, "notifications.jsonl")
        self.processes.start([sys.executable, os.path.join(os.path.dirname(__file__), "fake_notifications.py"),
                              record], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        harness.wait_for(lambda: bus.name_has_owner(SERVER_NAME), what="the notification server")

        self.assertEqual(self.invoke(driver, "plugin:notification|is_permission_granted", {}), ("ok", True))
        self.assertEqual(self.invoke(driver, "plugin:notification|request_permission", {}), ("ok", "granted"))
        body = "Fila concluída: 0 falha(s) em 3 item(ns)."
        self.assertEqual(
            self.invoke(driver, "plugin:notification|notify", {"options": {"title": "Mirovel Transfer", "body": body}}),
            ("ok", None))
        notes = harness.wait_for(lambda: harness.read_json_lines(record), what="the recorded notification")
        self.assertEqual(notes, [{"app_name": "Mirovel Transfer", "summary": "Mirovel Transfer", "body": body}])

        # A notification without a title is refused before anything is sent.
        kind, error = self.invoke(driver, "plugin:notification|notify", {"options": {"body": "y"}})
        self.assertEqual(kind, "error")
        self.assertIn("title", error)
        self.assertEqual(len(harness.read_json_lines(record)), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
