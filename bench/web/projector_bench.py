"""The projector board's (/board) figures, against their aims, in one run, in headless Chromium:

- a change to its repainted frame, measured in the page (from the standings' answer to the frame
  after the board is drawn again), median of --appends, on a 3,000-entry contest against the same
  on a 30-entry one;
- the page's JavaScript heap after --polls polls (an append every tenth), against its start.

projector_bench.py QUELMAR_WEB MAKE_CONTEST WORKDIR [--appends=N] [--polls=N]

The issue's memory aim is for 10,000 polls, 83 minutes at the page's two a second; the default
here is 1,200 (ten minutes), and --polls=10000 runs the whole of it.
"""

import os
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "common"))
import cdp  # noqa: E402

WEB, MAKE_CONTEST, WORK = sys.argv[1:4]
OPTIONS = dict(a[2:].split("=", 1) for a in sys.argv[4:] if a.startswith("--"))
APPENDS = int(OPTIONS.get("appends", 30))
POLLS = int(OPTIONS.get("polls", 1200))
POLL_S = 0.5  # as web/page/board.js polls

# Before the page's own script: when a standings answer comes, and the frame after the board's
# rows change next.
PROBE = """
window.__frames = [];
const fetchFirst = window.fetch;
window.fetch = async (...args) => {
  const res = await fetchFirst(...args);
  if (res.status === 200) window.__answered = performance.now();
  return res;
};
new MutationObserver(() => {
  const t0 = window.__answered;
  if (t0 === undefined) return;
  window.__answered = undefined;
  requestAnimationFrame(() => requestAnimationFrame(() => window.__frames.push(performance.now() - t0)));
}).observe(document, {subtree: true, childList: true, characterData: true});
"""


def verdict(ok):
    return "within aim" if ok else "OVER AIM"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, path):
        self.port = free_port()
        self.process = subprocess.Popen([WEB, "--listen", f"127.0.0.1:{self.port}", path],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError("quelmar-web did not start")
                time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def contest(name, entries, seed):
    path = os.path.join(WORK, name)
    subprocess.run([MAKE_CONTEST, path, str(entries), str(seed)], check=True)
    with open(path, "rb") as f:
        return path, f.read().splitlines(keepends=True)


def append(path, line):
    with open(path, "ab") as out:
        out.write(line)


def open_board(browser, server):
    page = browser.new_page()
    page.call("Page.addScriptToEvaluateOnNewDocument", source=PROBE)
    page.navigate(f"http://127.0.0.1:{server.port}/board?pace=3600")
    page.wait_for("document.documentElement.dataset.etag !== undefined", timeout=30)
    page.wait_for("window.__frames.length > 0", timeout=30)
    return page


def frame_times(browser, entries):
    path, _ = contest(f"board-{entries}.txt", entries, 5)
    _, lines = contest(f"lines-{entries}.txt", APPENDS, 9)
    server = Server(path)
    try:
        page = open_board(browser, server)
        samples = []
        for line in lines[:APPENDS]:
            seen = page.evaluate("window.__frames.length")
            append(path, line)
            page.wait_for(f"window.__frames.length > {seen}", timeout=10)
            samples.append(page.evaluate("window.__frames[window.__frames.length - 1]"))
        return samples
    finally:
        server.stop()


def heap(page):
    page.call("HeapProfiler.collectGarbage")
    return page.call("Runtime.getHeapUsage")["usedSize"]


def memory(browser):
    path, _ = contest("memory.txt", 3000, 6)
    _, lines = contest("memory-lines.txt", POLLS // 10 + 1, 10)
    server = Server(path)
    try:
        page = open_board(browser, server)
        start = heap(page)
        for i in range(POLLS):
            if i % 10 == 0:
                append(path, lines[i // 10])
            time.sleep(POLL_S)
        return start, heap(page)
    finally:
        server.stop()


def main():
    os.makedirs(WORK, exist_ok=True)
    with cdp.Browser(1920, 1080) as browser:
        large = frame_times(browser, 3000)
        small = frame_times(browser, 30)
        median = statistics.median(large)
        print(f"/board, an append to its repainted frame (measured in the page), {APPENDS} "
              f"appends:")
        print(f"  3,000 entries: median {median:.1f} ms, max {max(large):.1f} ms; 30 entries: "
              f"median {statistics.median(small):.1f} ms; ratio "
              f"{median / statistics.median(small):.2f}x (aim: median <= 50 ms) "
              f"{verdict(median <= 50)}")
        start, end = memory(browser)
        growth = (end - start) / (1 << 20)
        print(f"/board's JavaScript heap after {POLLS} polls on 3,000 entries (an append every "
              f"tenth): {start / (1 << 20):.1f} MiB at the start, {end / (1 << 20):.1f} MiB after, "
              f"{growth:+.1f} MiB (aim: within 10 MiB) {verdict(abs(growth) <= 10)}")


if __name__ == "__main__":
    main()
