"""A real drop of files on the window reaches the page as "mirovel:drag-drop" events with the
files' local paths, and the page stays where it is."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class FileDropTest(harness.WindowTestCase):

    def test_dropped_files_reach_the_page_as_paths(self):
        driver = self.open_app()
        driver.execute_script(
            "window.__drops = [];"
            "window.addEventListener('mirovel:drag-drop', (e) => window.__drops.push(e.detail));")
        page_url = driver.current_url

        folder = os.path.join(self.state_dir, "para enviar")
        os.makedirs(folder)
        files = [os.path.join(folder, "relatório final.pdf"), os.path.join(folder, "fotos.zip")]
        for path in files:
            with open(path, "wb") as f:
                f.write(b"x" * 10)

        self.processes.start([sys.executable, os.path.join(os.path.dirname(__file__), "drag_source.py"), *files],
                             env=self.env)
        source = self.find_window("^mirovel drag source$")
        self.xdotool("windowmove", "--sync", source, "1350", "100")
        app = self.app_window()
        self.xdotool("windowmove", "--sync", app, "100", "300")
        source_box = harness.wait_for(lambda: (g := self.geometry(source))["X"] >= 1300 and g, what="the source")
        app_box = harness.wait_for(lambda: (g := self.geometry(app))["X"] <= 110 and g, what="the app window")

        start = (source_box["X"] + source_box["WIDTH"] // 2, source_box["Y"] + source_box["HEIGHT"] // 2)
        end = (app_box["X"] + app_box["WIDTH"] // 2, app_box["Y"] + app_box["HEIGHT"] // 2)

        def drag(to, back_to=None):
            self.xdotool("mousemove", "--sync", str(start[0]), str(start[1]))
            self.xdotool("mousedown", "1")
            self.glide(start, to)
            # The page hears of the drag while it is over the window, before any drop.
            harness.wait_for(lambda: driver.execute_script("return window.__drops.length > 0;"),
                             what="the drag events")
            if back_to:
                self.glide(to, back_to)
            self.xdotool("mouseup", "1")

        drag(end)

        drops = harness.wait_for(
            lambda: [d for d in driver.execute_script("return window.__drops;") if d["type"] == "drop"],
            what="the drop event")
        self.assertEqual(len(drops), 1)
        self.assertEqual(drops[0]["paths"], files)
        self.assertEqual(set(drops[0]["position"]), {"x", "y"})
        events = driver.execute_script("return window.__drops;")
        kinds = [e["type"] for e in events]
        self.assertEqual(kinds[0], "enter", kinds)
        self.assertEqual(events[0]["paths"], files)
        self.assertEqual(kinds[-1], "drop", kinds)
        self.assertNotIn("leave", kinds)
        self.assertEqual(driver.current_url, page_url)

        driver.execute_script("window.__drops = [];")
        # Dragged over the window and back out: enter, over, then leave, and no drop.
        # (A cancelled drag is done last: the drag source needs a while before it starts another.)
        drag(end, back_to=(start[0] - 20, start[1]))
        events = harness.wait_for(
            lambda: (e := driver.execute_script("return window.__drops;")) and e[-1]["type"] == "leave" and e,
            what="the leave event")
        self.assertEqual(events[0]["type"], "enter")
        self.assertNotIn("drop", [e["type"] for e in events])

    def glide(self, start, end, steps=30):
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            self.xdotool("mousemove", "--sync", str(x), str(y))


if __name__ == "__main__":
    unittest.main(verbosity=2)
