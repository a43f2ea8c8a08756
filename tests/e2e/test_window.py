"""The app's window with its embedded page: the bridge, the served files, the content
security policy, the permissions of the shell's operations, size and start-up failure."""

import http.server
import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

EMPTY_SNAPSHOT = {
    "itens": [],
    "resumo": {"itens": 0, "concluidos": 0, "ativos": 0, "falhas": 0, "bytes_total": 0, "bytes_feitos": 0,
               "velocidade_total": 0, "eta": None, "paralelismo": 4},
}


class WindowTest(harness.WindowTestCase):

    def test_page_calls_reach_the_program_and_its_answers_come_back(self):
        driver = self.open_app()
        self.assertEqual(self.invoke(driver, "queue", {}), ("ok", EMPTY_SNAPSHOT))
        # Without arguments the bridge sends an empty object.
        self.assertEqual(self.invoke(driver, "queue"), ("ok", EMPTY_SNAPSHOT))
        self.assertEqual(self.invoke(driver, "nope", {}), ("error", "Command nope not found"))
        self.assertEqual(self.invoke(driver, "Queue", {}), ("error", "Command Queue not found"))
        # Argument errors of the program arrive as plain strings.
        kind, error = self.invoke(driver, "pause_job", {"id": "7"})
        self.assertEqual(kind, "error")
        self.assertIsInstance(error, str)
        self.assertTrue(error.startswith("invalid args `id` for command `pause_job`"), error)
        # A command that answers later (on the run time's threads) also settles its promise.
        kind, error = self.invoke(driver, "connect", {})
        self.assertEqual(kind, "error")
        self.assertIsInstance(error, dict)
        self.assertEqual(sorted(error), ["detail", "message"])

    def test_shell_operations_outside_the_grant_are_refused(self):
        driver = self.open_app()
        for name in ("plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:dialog|save",
                     "plugin:fs|read_file", "plugin:shell|open"):
            with self.subTest(name=name):
                kind, error = self.invoke(driver, name, {})
                self.assertEqual(kind, "error")
                self.assertIsInstance(error, str)
                self.assertIn("not allowed", error)
        # Granted but malformed arguments get a clear refusal too.
        kind, error = self.invoke(driver, "plugin:log|log", {"level": 9, "message": "x"})
        self.assertEqual(kind, "error")
        self.assertIn("level", error)

    def test_page_log_reaches_the_log_files(self):
        driver = self.open_app()
        self.assertEqual(self.invoke(driver, "plugin:log|log", {"level": 4, "message": "aviso da página"}),
                         ("ok", None))
        log_folder = os.path.join(self.state_dir, "state", harness.APP_ID, "logs")
        for name in ("zantra.log", "Mirovel Transfer.log"):
            with open(os.path.join(log_folder, name), encoding="utf-8") as f:
                self.assertRegex(f.read(), r"\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[webview\]\[WARN\] aviso da página")

    def test_served_files_document_fallback_and_content_security_policy(self):
        driver = self.open_app()
        # The bridge exists before the page's own scripts run and cannot be replaced.
        self.assertTrue(driver.execute_script(
            "window.__MIROVEL__ = 1; return typeof window.__MIROVEL__.invoke === 'function';"))
        # A path that is no file answers the document.
        driver.get("mirovel://localhost/conexao/remota")
        harness.wait_for(lambda: driver.execute_script("return document.readyState") == "complete")
        self.assertEqual(driver.title, "Mirovel Transfer")
        self.assertIsNotNone(driver.execute_script("return document.getElementById('root');"))
        # An inline script is refused by the policy; the violation is reported.
        blocked = driver.execute_async_script(
            """
            const done = arguments[0];
            let violation = null;
            document.addEventListener("securitypolicyviolation", (e) => { violation = e.violatedDirective; });
            const s = document.createElement("script");
            s.textContent = "window.__inlineRan = true;";
            document.head.appendChild(s);
            setTimeout(() => done({ran: window.__inlineRan === true, violation}), 300);
            """)
        self.assertFalse(blocked["ran"])
        self.assertTrue(blocked["violation"].startswith("script-src"), blocked["violation"])
        # Only the policy refuses these: code made from text, and a load from another origin
        # (a server that answers, allowing any origin). Each refusal is reported as a violation.
        with AnsweringServer() as url:
            refused = driver.execute_async_script(
                """
                const [url, done] = arguments;
                const violations = [];
                document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
                let evaluated = false;
                try { evaluated = eval("1 + 1") === 2; } catch (e) {}
                fetch(url).then(() => "loaded", () => "refused")
                  .then((fetched) => setTimeout(() => done({evaluated, fetched, violations}), 0));
                """, url)
        self.assertFalse(refused["evaluated"])
        self.assertEqual(refused["fetched"], "refused")
        self.assertTrue(any(v.startswith("script-src") for v in refused["violations"]), refused["violations"])
        self.assertTrue(any(v.startswith("connect-src") or v.startswith("default-src") for v in refused["violations"]),
                        refused["violations"])
        # Navigation away from the application's own pages is refused. No other navigation may
        # follow it, as that could cancel it unsent: its outcome is awaited through a bridge call
        # made once it has started (its timer runs before this one). The window answers that
        # call after deciding the navigation, and an allowed one has gone out by then.
        with AnsweringServer() as url:
            driver.execute_async_script(
                """
                const [url, done] = arguments;
                window.location.href = url;
                setTimeout(() => window.__MIROVEL__.invoke("queue", {}).then(done, done), 0);
                """, url)
            self.assertTrue(driver.current_url.startswith("mirovel://localhost/"), driver.current_url)
            self.assertEqual(AnsweringServer.requests, [])
        self.assertTrue(driver.execute_script("return location.href.startsWith('mirovel://localhost/');"))

    def test_window_size_limits_and_screenshot(self):
        driver = self.open_app()
        window_id = self.app_window()
        geometry = harness.wait_for(lambda: (g := self.geometry(window_id))["WIDTH"] == 960 and g,
                                    what="the window's size")
        self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), (960, 640))
        self.assertEqual(driver.execute_script("return [window.innerWidth, window.innerHeight];"), [960, 640])
        hints = subprocess.run(["xprop", "-id", window_id, "WM_NORMAL_HINTS"], env=self.env,
                               capture_output=True, text=True).stdout
        self.assertIn("program specified minimum size: 720 by 480", hints)
        # The window manager keeps the window at its minimum size.
        self.xdotool("windowsize", window_id, "300", "200")
        harness.wait_for(lambda: self.geometry(window_id)["WIDTH"] != 960, what="the resize")
        geometry = self.geometry(window_id)
        self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), (720, 480))
        path = harness.artifact_path("window.png")
        self.xdotool("windowsize", window_id, "960", "640")
        harness.wait_for(lambda: self.geometry(window_id)["WIDTH"] == 960, what="the resize back")
        self.assertTrue(driver.save_screenshot(path))
        self.assertGreater(os.path.getsize(path), 1000)

    def test_drag_marker_moves_and_maximises_the_window(self):
        driver = self.open_app()
        # A marked strip with a control in it, on top of whatever the page shows.
        driver.execute_script(
            """
            const strip = document.createElement("div");
            strip.setAttribute("data-mirovel-drag-region", "deep");
            strip.style.cssText = "position:fixed;left:0;top:0;width:600px;height:48px;z-index:2147483647;";
            const button = document.createElement("button");
            button.textContent = "Ação";
            button.style.cssText = "position:absolute;left:400px;top:8px;width:120px;height:32px;";
            button.addEventListener("click", () => { window.__buttonClicks = (window.__buttonClicks || 0) + 1; });
            strip.appendChild(document.createElement("span"));
            strip.appendChild(button);
            document.body.appendChild(strip);
            """)
        window_id = self.app_window()
        start = self.geometry(window_id)
        # A press on the button inside the strip acts on the button, not on the window.
        bx, by = start["X"] + 460, start["Y"] + 24
        self.xdotool("mousemove", "--sync", str(bx), str(by))
        self.xdotool("mousedown", "1")
        for step in range(1, 6):
            self.xdotool("mousemove", "--sync", str(bx + 2 * step), str(by))
        self.xdotool("mouseup", "1")
        harness.wait_for(lambda: driver.execute_script("return window.__buttonClicks === 1;"), what="the click")
        self.assertEqual(self.geometry(window_id), start)

        # A press elsewhere in the strip and a movement move the window.
        header = (60, 24)
        x, y = start["X"] + header[0], start["Y"] + header[1]
        self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("mousedown", "1")
        for step in range(1, 11):
            self.xdotool("mousemove", "--sync", str(x + 10 * step), str(y + 5 * step))
        self.xdotool("mouseup", "1")
        moved = harness.wait_for(lambda: (g := self.geometry(window_id))["X"] != start["X"] and g,
                                 what="the window to move")
        self.assertGreater(moved["X"], start["X"])
        # A double click there maximises the window, and another one restores it.
        header_x, header_y = moved["X"] + header[0], moved["Y"] + header[1]
        self.xdotool("mousemove", "--sync", str(header_x), str(header_y))
        self.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        maximised = harness.wait_for(lambda: (g := self.geometry(window_id))["WIDTH"] > 1500 and g,
                                     what="the window to maximise")
        # Clicks within the double-click time (400 ms) of the last ones would count as a third and fourth.
        time.sleep(1.0)
        self.xdotool("mousemove", "--sync", str(maximised["X"] + header[0]), str(maximised["Y"] + header[1]))
        self.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        harness.wait_for(lambda: self.geometry(window_id)["WIDTH"] == 960, what="the window to restore")
        # Starting a move without a held button is refused rather than leaving the window stuck.
        kind, error = self.invoke(driver, "start_dragging", {})
        self.assertEqual(kind, "error")

    def test_closing_the_window_ends_the_process(self):
        app = self.processes.start([harness.APP], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        window_id = self.app_window()
        self.xdotool("windowactivate", "--sync", window_id)
        self.xdotool("key", "--clearmodifiers", "alt+F4")
        self.assertEqual(app.wait(timeout=20), 0)


class AnsweringServer:
    """A web server on 127.0.0.1 that answers every request, from any origin; `requests` lists
    the paths asked for while it ran."""

    requests = []

    def __enter__(self):
        AnsweringServer.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                AnsweringServer.requests.append(self.path)
                body = b"<html><body>fora</body></html>"
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return f"http://127.0.0.1:{self.server.server_address[1]}/"

    def __exit__(self, *exc):
        self.server.shutdown()
        self.thread.join()
        self.server.server_close()


class StartUpFailureTest(unittest.TestCase):

    def test_without_a_display_the_app_ends_with_its_start_up_message(self):
        if not harness.APP:
            self.skipTest("MIROVEL_APP is not set")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_STATE_HOME"] = os.path.join(harness.ARTIFACTS, "no-display-state")
        result = subprocess.run([harness.APP], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 101)
        self.assertIn("erro ao iniciar o Mirovel Transfer", result.stderr)

    def test_an_unknown_argument_is_refused(self):
        if not harness.APP:
            self.skipTest("MIROVEL_APP is not set")
        result = subprocess.run([harness.APP, "--nope"], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        self.assertIn("unknown argument: --nope", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
