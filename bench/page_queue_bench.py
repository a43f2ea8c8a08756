"""The page-side time of the `queue` call with many waiting jobs, in the real window.

Opens an access for a throw-away sshd through the page bridge, queues the uploads of one local
folder of N empty files (no connection, so every job stays waiting), then times `queue` from
the page: from the call to the resolved value, as the page's poll sees it. Prints the median,
fastest and slowest of the calls and the ratio median / goal (50 ms at 10,000 jobs).

  build/bench/page_queue_bench [--jobs N] [--calls N]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
import harness  # noqa: E402
import served_access  # noqa: E402

GOAL_MS = 50.0

# Each call is timed whole through the bridge; then, once more, the answer's crossing (the
# program's work and the trip to the page) apart from its parsing in the page.
TIME_QUEUE_CALLS = """
const [calls, done] = arguments;
(async () => {
  const times = [];
  let size = 0;
  let jobs = 0;
  for (let i = 0; i < calls; i++) {
    const start = performance.now();
    const snapshot = await window.__MIROVEL__.invoke("queue", {});
    times.push(performance.now() - start);
    jobs = snapshot.itens.length;
  }
  const crossing = [];
  const parsing = [];
  const channel = window.webkit.messageHandlers.mirovel;
  for (let i = 0; i < calls; i++) {
    const start = performance.now();
    const text = await channel.postMessage(JSON.stringify({name: "queue", args: {}}));
    const crossed = performance.now();
    JSON.parse(text);
    parsing.push(performance.now() - crossed);
    crossing.push(crossed - start);
    size = text.length;
  }
  return {times, crossing, parsing, size, jobs};
})().then(done, (error) => done({error: String(error)}));
"""


class PageQueueBench(harness.WindowTestCase):

    def measure(self, jobs, calls):
        served = served_access.ServedAccess(os.path.join(self.state_dir, "bench.zantra"))
        folder = tempfile.mkdtemp(prefix="mirovel-page-queue-")
        try:
            for i in range(jobs):
                open(os.path.join(folder, f"arquivo-{i:05d}.bin"), "wb").close()
            driver = self.open_app()
            driver.set_script_timeout(600)
            kind, value = self.invoke(driver, "open_access", {"path": served.access_file, "username": served.user})
            if kind != "ok":
                raise RuntimeError(f"open_access: {value}")
            kind, value = self.invoke(driver, "enqueue_uploads",
                                      {"paths": [folder], "remoteDir": "/in", "policy": "perguntar"})
            if kind != "ok" or value != jobs:
                raise RuntimeError(f"enqueue_uploads: {kind} {value}")
            result = driver.execute_async_script(TIME_QUEUE_CALLS, calls)
            if "error" in result:
                raise RuntimeError(result["error"])
            return result
        finally:
            shutil.rmtree(folder, ignore_errors=True)
            served.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--jobs", type=int, default=10000)
    parser.add_argument("--calls", type=int, default=20)
    options = parser.parse_args()
    if not harness.APP or not served_access.signing_key_present():
        sys.exit("run through build/bench/page_queue_bench (it names the app and the signing key)")

    PageQueueBench.setUpClass()
    try:
        case = PageQueueBench("measure")
        try:
            result = case.measure(options.jobs, options.calls)
        finally:
            case.doCleanups()
    finally:
        PageQueueBench.tearDownClass()

    times = result["times"]
    median = statistics.median(times)
    print(f"queue with {result['jobs']} waiting jobs ({result['size']:,} characters of JSON text), {len(times)} calls")
    print(f"page-side time per call: median {median:.1f} ms, fastest {min(times):.1f} ms, slowest {max(times):.1f} ms")
    print(f"  of which: answer made and carried to the page, median {statistics.median(result['crossing']):.1f} ms; "
          f"parsed in the page, median {statistics.median(result['parsing']):.1f} ms")
    print(f"ratio median / goal ({GOAL_MS:.0f} ms): {median / GOAL_MS:.2f}")


if __name__ == "__main__":
    main()
