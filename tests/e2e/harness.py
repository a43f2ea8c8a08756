"""Shared set-up of the window tests: a private X display with a window manager, the
WebDriver server, sessions that start the app in automation mode, and clean-up of every
process started here. Run under dbus-run-session so that the app has a private session bus."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options as WebKitGTKOptions

APP = os.environ.get("MIROVEL_APP", "")
APP_ID = os.environ.get("MIROVEL_APP_ID", "com.mirovel.zantra")
ARTIFACTS = os.environ.get("MIROVEL_ARTIFACTS", tempfile.gettempdir())
# Upper bound for one test file; the alarm turns a hang into a failure with clean-up.
FILE_DEADLINE_SECONDS = int(os.environ.get("MIROVEL_TEST_DEADLINE", "240"))


class Deadline(Exception):
    pass


def wait_for(condition, timeout=15.0, interval=0.05, what="condition"):
    """Polls `condition` until it returns a truthy value, which is returned."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Processes:
    """Processes started by a test, each in its own process group, stopped in reverse order."""

    def __init__(self):
        self._started = []

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, start_new_session=True, **kwargs)
        self._started.append(process)
        return process

    def stop_all(self):
        for process in reversed(self._started):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in reversed(self._started):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait(timeout=5)
        self._started.clear()


class WindowTestCase(unittest.TestCase):
    """One X display, window manager and WebDriver server per test class."""

    env = None
    processes = None

    @classmethod
    def setUpClass(cls):
        if not APP or not os.access(APP, os.X_OK):
            raise unittest.SkipTest("MIROVEL_APP does not name the built app")
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise unittest.SkipTest("needs a private session bus (run under dbus-run-session)")
        signal.signal(signal.SIGALRM, cls._on_deadline)
        signal.alarm(FILE_DEADLINE_SECONDS)
        cls.processes = Processes()
        cls.state_dir = tempfile.mkdtemp(prefix="mirovel-e2e-")
        try:
            cls.display = cls._start_display()
            cls.env = dict(os.environ, DISPLAY=cls.display, XDG_STATE_HOME=os.path.join(cls.state_dir, "state"),
                           NO_AT_BRIDGE="1", GTK_A11Y="none")
            cls.env.pop("WAYLAND_DISPLAY", None)
            cls.env.pop("GTK_USE_PORTAL", None)
            cls._start_window_manager()
            cls.driver_port = cls._start_webdriver()
        except BaseException:
            cls.processes.stop_all()
            raise

    @classmethod
    def tearDownClass(cls):
        signal.alarm(0)
        if cls.processes:
            cls.processes.stop_all()
        shutil.rmtree(cls.state_dir, ignore_errors=True)

    @staticmethod
    def _on_deadline(signum, frame):
        raise Deadline(f"the window test ran past {FILE_DEADLINE_SECONDS} s")

    @classmethod
    def _start_display(cls):
        read_end, write_end = os.pipe()
        cls.processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        return ":" + number

    @classmethod
    def _start_window_manager(cls):
        cls.processes.start(["openbox", "--sm-disable"], env=cls.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def managed():
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=cls.env,
                                 capture_output=True, text=True).stdout
            return "window id" in out
        wait_for(managed, what="the window manager")

    @classmethod
    def _start_webdriver(cls):
        port = free_port()
        cls.processes.start(["WebKitWebDriver", f"--port={port}"], env=cls.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", port)) == 0
        wait_for(listening, what="WebKitWebDriver")
        return port

    # --- sessions -------------------------------------------------------------------------

    def open_app(self, binary=None):
        """Starts the app (or `binary`, a wrapper that starts it) through WebDriver; the session
        is ended after the test."""
        options = WebKitGTKOptions()
        options.binary_location = binary or APP
        options.add_argument("--automation")
        options.set_capability("browserName", APP_ID)
        driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{self.driver_port}", options=options)
        self.addCleanup(self._quit, driver)
        driver.set_script_timeout(30)
        driver.set_page_load_timeout(30)
        wait_for(lambda: driver.execute_script("return document.readyState") == "complete", what="the page")
        return driver

    @staticmethod
    def _quit(driver):
        try:
            driver.quit()
        except Exception:
            pass

    def invoke(self, driver, name, args=None):
        """Calls the page bridge; returns ("ok", value) or ("error", value)."""
        result = driver.execute_async_script(
            """
            const [name, args, done] = arguments;
            window.__MIROVEL__.invoke(name, args === null ? undefined : args)
              .then((value) => done({ok: true, value}), (error) => done({ok: false, error}));
            """, name, args)
        return ("ok", result["value"]) if result["ok"] else ("error", result["error"])

    def start_invoke(self, driver, name, args=None):
        """Starts a bridge call whose answer comes later; see `call_result`."""
        key = driver.execute_script(
            """
            const [name, args] = arguments;
            window.__calls = window.__calls || [];
            const key = window.__calls.length;
            window.__calls.push(null);
            window.__MIROVEL__.invoke(name, args).then(
              (value) => { window.__calls[key] = {ok: true, value}; },
              (error) => { window.__calls[key] = {ok: false, error}; });
            return key;
            """, name, args or {})
        return key

    def call_result(self, driver, key, timeout=15.0):
        result = wait_for(lambda: driver.execute_script("return window.__calls[arguments[0]];", key),
                          timeout=timeout, what="the call's answer")
        return ("ok", result["value"]) if result["ok"] else ("error", result["error"])

    # --- X helpers ------------------------------------------------------------------------

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=20).stdout.strip()

    def find_window(self, name, timeout=15.0):
        """The X id of the visible window whose title matches `name` (a regular expression)."""
        def found():
            ids = self.xdotool("search", "--onlyvisible", "--name", name).split()
            return ids[0] if ids else None
        return wait_for(found, timeout=timeout, what=f"the window {name!r}")

    def geometry(self, window_id):
        """The window's inner area on the screen (where the page starts)."""
        out = subprocess.run(["xwininfo", "-id", window_id], env=self.env, capture_output=True, text=True,
                             timeout=20).stdout
        values = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
        return {"X": int(values["Absolute upper-left X"]), "Y": int(values["Absolute upper-left Y"]),
                "WIDTH": int(values["Width"]), "HEIGHT": int(values["Height"])}

    def app_window(self):
        return self.find_window("^Mirovel Transfer$")

    def type_location(self, dialog, text, answered, keys=("Return",)):
        """Types `text` into the location field of the native file dialog `dialog`, presses
        `keys` and gives what `answered(timeout)` gives. The field appears a moment after
        ctrl+L and keys typed before that go elsewhere, so the entry is repeated until it is
        answered; `answered` raises AssertionError while it is not."""
        for _ in range(5):
            self.xdotool("windowactivate", "--sync", dialog)
            self.xdotool("key", "--clearmodifiers", "ctrl+l")
            self.xdotool("key", "--clearmodifiers", "ctrl+a")
            self.xdotool("type", "--delay", "5", text)
            for key in keys:
                self.xdotool("key", key)
            try:
                return answered(3)
            except AssertionError:
                continue
        return answered(1)


def artifact_path(name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    return os.path.join(ARTIFACTS, name)


def read_json_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]
