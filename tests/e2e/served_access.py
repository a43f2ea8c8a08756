"""A throw-away sshd on 127.0.0.1 and an access file for it, signed with the development key:
what a window test or benchmark needs to open an access through the page bridge."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

SUPPORT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support")
SIGNING_KEY = os.environ.get("ZANTRA_DEV_SIGNING_KEY", "")
PYTHON = "/usr/bin/python3"


class ServedAccess:
    """Starts the server and issues `access_file` for it; `stop` ends the server and removes its folder."""

    def __init__(self, access_file, direction="both", label="Testes"):
        self.folder = tempfile.mkdtemp(prefix="mirovel-served-")
        self.testbed = None
        try:
            out = subprocess.run([PYTHON, os.path.join(SUPPORT, "testbed.py"), "start", "--dir", self.folder],
                                 capture_output=True, text=True, timeout=60, check=True).stdout
            self.testbed = json.loads(out)
            self.remote_root = os.path.join(self.folder, "remoto")
            os.makedirs(self.remote_root)
            self.user = self.testbed["user"]
            self.access_file = access_file
            subprocess.run([PYTHON, os.path.join(SUPPORT, "issue_access.py"), "--signing-key", SIGNING_KEY,
                            "--username", self.user, "--host", self.testbed["host"],
                            "--port", str(self.testbed["port"]), "--fingerprint", self.testbed["fingerprint"],
                            "--private-key", self.testbed["user_key"], "--certificate", self.testbed["user_cert"],
                            "--remote-path", self.remote_root, "--direction", direction, "--label", label,
                            "--folder-name", "Entregas", "--out", access_file],
                           check=True, timeout=60, stdout=subprocess.DEVNULL)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        if self.testbed:
            subprocess.run([PYTHON, os.path.join(SUPPORT, "testbed.py"), "stop", "--pid", str(self.testbed["pid"])],
                           timeout=30)
            self.testbed = None
        shutil.rmtree(self.folder, ignore_errors=True)


def signing_key_present():
    return bool(SIGNING_KEY) and os.path.exists(SIGNING_KEY)


class ServedWindowTestCase(harness.WindowTestCase):
    """A window test with one served access per class: `served`, `testbed`, `remote_root` and
    `access_file` (named `access_name` in the test's state folder, labelled `access_label`)."""

    access_name = "acesso.zantra"
    access_label = "Projeto Aurora"

    @classmethod
    def setUpClass(cls):
        if not signing_key_present():
            raise unittest.SkipTest("ZANTRA_DEV_SIGNING_KEY does not name the development signing key")
        cls.served = None
        super().setUpClass()
        try:
            cls.access_file = os.path.join(cls.state_dir, cls.access_name)
            cls.served = ServedAccess(cls.access_file, label=cls.access_label)
            cls.testbed = cls.served.testbed
            cls.remote_root = cls.served.remote_root
        except BaseException:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.served:
            cls.served.stop()
        super().tearDownClass()
