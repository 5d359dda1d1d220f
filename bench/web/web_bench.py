"""quelmar-web's figures, against their aims, in one run:

- append to the change seen by a connected page (headless Chromium on /), median of --appends;
- 200 clients polling as the page does, with an append every second: whether every client sees
  every append, how late, the server's memory growth, and the board's append-to-frame latency
  measured meanwhile on the same machine against the same measurement without the load;
- /standings.json on a 3,000-entry contest against `quelmar-standings --format json` on the same
  file.

web_bench.py QUELMAR_WEB QUELMAR_STANDINGS MAKE_CONTEST BOARD_BENCH WORKDIR
    [--appends=N] [--clients=N] [--seconds=N]
"""

import http.client
import json
import os
import random
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "common"))
import cdp  # noqa: E402

WEB, STANDINGS, MAKE_CONTEST, BOARD_BENCH, WORK = sys.argv[1:6]
OPTIONS = dict(a[2:].split("=", 1) for a in sys.argv[6:] if a.startswith("--"))
APPENDS = int(OPTIONS.get("appends", 30))
CLIENTS = int(OPTIONS.get("clients", 200))
SECONDS = int(OPTIONS.get("seconds", 30))
# As often as the page polls (web/page/app.js).
POLL_S = float(OPTIONS.get("poll", 0.5))
LINES = re.compile(rb'"lines":\s*(\d+)')


def verdict(ok):
    return "within aim" if ok else "OVER AIM"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_contest(path, lines, seed=1):
    subprocess.run([MAKE_CONTEST, path, str(lines), str(seed)], check=True)


class Lines:
    """Real sheet lines, made by the score logic ahead of time, each appended whole."""

    def __init__(self, seed, count=400):
        path = os.path.join(WORK, f"lines-{seed}.txt")
        make_contest(path, count, seed)
        with open(path, "rb") as f:
            self.lines = f.read().splitlines(keepends=True)
        self.count = 0

    def next(self):
        self.count += 1
        return self.lines[self.count - 1]


def append(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_APPEND)
    try:
        os.write(fd, data)
    finally:
        os.close(fd)


def count_lines(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


class Server:
    def __init__(self, *files):
        self.port = free_port()
        self.process = subprocess.Popen([WEB, "--listen", f"127.0.0.1:{self.port}", *files],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError("quelmar-web did not start")
                time.sleep(0.05)

    def memory_kib(self, field):
        with open(f"/proc/{self.process.pid}/status") as status:
            for row in status:
                if row.startswith(field + ":"):
                    return int(row.split()[1])
        return 0

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def page_latency(work):
    path = os.path.join(work, "page.txt")
    make_contest(path, 300, 2)
    lines = Lines(7)
    server = Server(path)
    samples = []
    try:
        with cdp.Browser() as browser:
            page = browser.new_page()
            page.navigate(f"http://127.0.0.1:{server.port}/")
            page.wait_for("document.documentElement.dataset.etag !== undefined", timeout=20)
            spread = random.Random(3)
            for _ in range(APPENDS):
                # Appends come at any moment of the page's poll.
                time.sleep(spread.uniform(0.1, 1.1))
                before = page.evaluate("document.documentElement.dataset.etag")
                line = lines.next()
                start = time.monotonic()
                append(path, line)
                page.wait_for("document.documentElement.dataset.etag !== %s"
                              % json.dumps(before), timeout=10)
                samples.append(time.monotonic() - start)
    finally:
        server.stop()
    median = statistics.median(samples)
    print(f"append to the change on a connected page (Chromium, /), {APPENDS} appends "
          f"on a 300-line contest:")
    print(f"  median {median * 1000:.0f} ms, max {max(samples) * 1000:.0f} ms "
          f"(aim: median <= 1000 ms by polling) {verdict(median <= 1.0)}")


def board_latency(path, appends):
    out = subprocess.run([BOARD_BENCH, "--latency-only", f"--file={path}",
                          f"--appends={appends}"], check=True, stdout=subprocess.PIPE,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout.decode()
    for row in out.splitlines():
        if "inotify" in row:
            return float(row.split(":")[1].split("ms")[0])
    raise RuntimeError("board_bench printed no latency: " + out)


def load(work):
    path = os.path.join(work, "load.txt")
    make_contest(path, 1000, 4)
    lines = Lines(11)
    server = Server(path)
    stop = threading.Event()
    # Per client: (time, lines in the standings it was given) for every change it saw.
    seen = [[] for _ in range(CLIENTS)]
    failures = []

    def client(k):
        connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
        etag = None
        # Clients start spread over one poll, as pages opened at different moments do.
        time.sleep(POLL_S * k / CLIENTS)
        while not stop.is_set():
            headers = {"If-None-Match": etag} if etag else {}
            # A connection the server closed after its idle time or its count of requests is
            # opened again and the request sent again, as browsers do; only a second failure
            # counts.
            for attempt in (1, 2):
                try:
                    connection.request("GET", "/standings.json", headers=headers)
                    response = connection.getresponse()
                    body = response.read()
                    break
                except (OSError, http.client.HTTPException) as error:
                    connection.close()
                    connection = http.client.HTTPConnection("127.0.0.1", server.port,
                                                            timeout=10)
                    if attempt == 2:
                        failures.append(f"client {k}: {error}")
                        response = None
            if response is not None and response.status == 200:
                etag = response.getheader("ETag")
                # The summary comes first: no need to parse the whole object 200 times a change.
                seen[k].append((time.monotonic(), int(LINES.search(body[:1024]).group(1))))
            elif response is not None and response.status != 304:
                failures.append(f"client {k}: status {response.status}")
            stop.wait(POLL_S)
        connection.close()

    try:
        # The board alone first, with the server idle: the baseline of the same run.
        idle = board_latency(make_board_file(work, "board-idle.txt"), 30)
        rss_before = server.memory_kib("VmRSS")
        threads = [threading.Thread(target=client, args=(k,)) for k in range(CLIENTS)]
        for t in threads:
            t.start()
        time.sleep(POLL_S * 2)
        appended = []
        board_file = make_board_file(work, "board-loaded.txt")
        board = {}
        board_thread = threading.Thread(
            target=lambda: board.update(ms=board_latency(board_file, 30)))
        board_thread.start()
        for _ in range(SECONDS):
            line = lines.next()
            append(path, line)
            appended.append((time.monotonic(), count_lines(path)))
            time.sleep(1.0)
        board_thread.join()
        time.sleep(POLL_S * 3)
        stop.set()
        for t in threads:
            t.join()
        hwm = server.memory_kib("VmHWM")
    finally:
        stop.set()
        server.stop()

    late = []
    missed = 0
    for k in range(CLIENTS):
        for when, count in appended:
            seen_at = next((t for t, n in seen[k] if n >= count), None)
            if seen_at is None:
                missed += 1
            else:
                late.append(seen_at - when)
    complete = sum(1 for k in range(CLIENTS)
                   if seen[k] and seen[k][-1][1] >= appended[-1][1])
    growth = (hwm - rss_before) / 1024
    print(f"{CLIENTS} clients polling every {POLL_S:g} s as the page does, an append every second for "
          f"{SECONDS} s on a 1,000-line contest:")
    print(f"  clients that saw every append: {complete} of {CLIENTS}; appends missed: {missed}; "
          f"errors: {len(failures)} {verdict(complete == CLIENTS and not failures)}")
    if failures:
        print("   first error: " + failures[0])
    if late:
        print(f"  append to a client's change: median {statistics.median(late) * 1000:.0f} ms, "
              f"max {max(late) * 1000:.0f} ms")
    print(f"  server memory growth (peak under load - resident before): {growth:.1f} MiB "
          f"(aim < 50 MiB) {verdict(growth < 50)}")
    ms = board.get("ms", -1)
    print(f"  the board's append to frame meanwhile: {ms:.1f} ms, without the load "
          f"{idle:.1f} ms (aim <= 50 ms) {verdict(0 <= ms <= 50)}")


def make_board_file(work, name):
    path = os.path.join(work, name)
    make_contest(path, 1000, 5)
    return path


def json_cost(work):
    path = os.path.join(work, "json-3000.txt")
    make_contest(path, 3000, 6)
    command = []
    for _ in range(20):
        start = time.perf_counter()
        subprocess.run([STANDINGS, "--format", "json", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        command.append(time.perf_counter() - start)
    server = Server(path)
    served = []
    try:
        connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
        # Until the contest is read.
        deadline = time.monotonic() + 20
        while True:
            connection.request("GET", "/standings.json")
            body = connection.getresponse().read()
            if json.loads(body)["summary"]["lines"] == 3000 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        for _ in range(50):
            start = time.perf_counter()
            connection.request("GET", "/standings.json")
            body = connection.getresponse().read()
            served.append(time.perf_counter() - start)
        connection.close()
    finally:
        server.stop()
    c = statistics.median(command)
    s = statistics.median(served)
    print(f"/standings.json on a 3,000-entry contest ({len(body) / 1e6:.1f} MB): "
          f"{s * 1000:.2f} ms median of 50, quelmar-standings --format json "
          f"{c * 1000:.2f} ms median of 20: {s / c:.2f}x (aim <= 2x) {verdict(s <= 2 * c)}")


def main():
    os.makedirs(WORK, exist_ok=True)
    json_cost(WORK)
    page_latency(WORK)
    load(WORK)


if __name__ == "__main__":
    main()
