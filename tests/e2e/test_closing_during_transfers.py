"""Closing the window while eight files are being sent: the process and everything it started
end, normally and without a crash, and what reached the server is the start of each file, so
a later send can resume it. The server is stopped while the window closes, so the transfers are
surely running then and the end cannot wait for the server."""

import hashlib
import json
import os
import signal
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import served_access  # noqa: E402

sys.path.insert(0, served_access.SUPPORT)
import process_table  # noqa: E402

FILE_COUNT = 8
FILE_SIZE = 64 * 1024 * 1024
CRASH_TEXTS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "terminate called", "Aborted", "fatal:",
               "Segmentation fault")


def children_of(pid):
    """Every live process below `pid`, with its command line (to tell a reused number)."""
    found = {child: command_line(child) for child in process_table.descendants_of(pid)}
    return {p: c for p, c in found.items() if c is not None}


def command_line(pid):
    """None once the process is gone (a zombie counts as gone)."""
    if not process_table.process_running(pid):
        return None
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read()
    except OSError:
        return None


class ClosingDuringTransfersTest(served_access.ServedWindowTestCase):

    @classmethod
    def tearDownClass(cls):
        if cls.served:
            cls._signal_server(signal.SIGCONT)
        super().tearDownClass()

    @classmethod
    def _signal_server(cls, signum):
        """Signals the server's connection processes (not the listening server)."""
        for pid in children_of(cls.testbed["pid"]):
            try:
                os.kill(pid, signum)
            except ProcessLookupError:
                pass

    def wrapper(self):
        """A program in the app's place that records the app's process id, standard error and
        exit status."""
        folder = tempfile.mkdtemp(prefix="mirovel-wrapper-", dir=self.state_dir)
        files = {name: os.path.join(folder, name) for name in ("pid", "stderr", "status")}
        script = os.path.join(folder, "app")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    f"'{harness.APP}' \"$@\" 2>'{files['stderr']}' &\n"
                    f"echo $! >'{files['pid']}'\n"
                    "wait $!\n"
                    f"echo $? >'{files['status']}'\n")
        os.chmod(script, stat.S_IRWXU)
        return script, files

    def queue(self, driver):
        kind, value = self.invoke(driver, "queue")
        self.assertEqual(kind, "ok", value)
        return json.loads(value) if isinstance(value, str) else value

    def test_closing_the_window_during_eight_transfers_ends_everything_cleanly(self):
        sources = os.path.join(self.state_dir, "grandes")
        os.makedirs(sources)
        paths = []
        for i in range(FILE_COUNT):
            path = os.path.join(sources, f"arquivo-{i}.bin")
            with open(path, "wb") as f:
                block = hashlib.sha256(str(i).encode()).digest() * 32768  # 1 MiB, its own per file
                for mib in range(FILE_SIZE // len(block)):
                    f.write(mib.to_bytes(4, "big") + block[4:])
            paths.append(path)

        script, files = self.wrapper()
        driver = self.open_app(binary=script)
        app_pid = int(harness.wait_for(lambda: open(files["pid"]).read().strip(), what="the app's process id"))
        self.assertEqual(self.invoke(driver, "open_access", {"path": self.access_file,
                                                             "username": self.testbed["user"]})[0], "ok")
        self.assertEqual(self.invoke(driver, "connect")[0], "ok")
        self.assertEqual(self.invoke(driver, "set_parallelism", {"n": FILE_COUNT})[0], "ok")
        kind, added = self.invoke(driver, "enqueue_uploads",
                                  {"paths": paths, "remoteDir": self.remote_root, "policy": "perguntar"})
        self.assertEqual((kind, added), ("ok", FILE_COUNT))

        def all_moving():
            items = self.queue(driver)["itens"]
            return len(items) == FILE_COUNT and all(
                item["estado"]["tipo"] == "transferindo" and item["transferido"] > 0 for item in items)
        harness.wait_for(all_moving, timeout=60, what="eight transfers under way")
        self._signal_server(signal.SIGSTOP)
        try:
            items = self.queue(driver)["itens"]
            self.assertTrue(all(item["estado"]["tipo"] == "transferindo" for item in items), items)
            started = children_of(app_pid)
            started[app_pid] = command_line(app_pid)

            self.xdotool("windowactivate", "--sync", self.app_window())
            self.xdotool("key", "--clearmodifiers", "alt+F4")
            status = harness.wait_for(lambda: os.path.exists(files["status"]) and open(files["status"]).read().strip(),
                                      timeout=60, what="the app's end")
        finally:
            self._signal_server(signal.SIGCONT)

        with open(files["stderr"], errors="replace") as f:
            errors = f.read()
        self.assertEqual(status, "0", errors)
        for text in CRASH_TEXTS:
            self.assertNotIn(text, errors)
        harness.wait_for(lambda: all(command_line(pid) != cmd for pid, cmd in started.items()),
                         timeout=30, what="every process the app started to end")

        # The server writes what it had received in order: each file there is the start of its source.
        harness.wait_for(lambda: not children_of(self.testbed["pid"]), timeout=30, what="the server's session to end")
        for path in paths:
            remote = os.path.join(self.remote_root, os.path.basename(path))
            size = os.path.getsize(remote)
            self.assertLess(size, FILE_SIZE, remote)
            with open(remote, "rb") as r, open(path, "rb") as s:
                self.assertEqual(hashlib.sha256(r.read()).digest(), hashlib.sha256(s.read(size)).digest(), remote)


if __name__ == "__main__":
    unittest.main()
