"""quelmar-web's figures, against their aims, with the previous server (built from git at
--baseline-commit, or given by --baseline) measured in the same run as the baseline:

- /standings.json on a 3,000-entry contest against `quelmar-standings --format json`;
- append to the change seen by a connected page (headless Chromium on /), median of --appends;
- 200 clients polling as the page did, with an append every second: whether every client sees
  every append, how late, the server's memory growth, and the board's append-to-frame latency
  meanwhile against the same without the load (the current server only);
- four attacks of --attack-seconds each (1,000 connections sending a header line a second; 1,000
  sending a byte every 9 s; 1,500 idle ones; 600 that send requests and never read; each
  reopened when closed, from many loopback addresses, at most 50 from one), during which a client
  from 127.0.0.2 gets /standings.json on a new connection and a page-style client polls it;
- the server's memory per idle connection;
- 1,000 /events clients and 30 changes: whether all receive every change, append to event;
- memory after a result file is replaced by 100 MB of random bytes and then by 20 good lines.

web_bench.py QUELMAR_WEB QUELMAR_STANDINGS MAKE_CONTEST BOARD_BENCH WORKDIR
    [--source=DIR --baseline-commit=REV | --baseline=QUELMAR_WEB] [--appends=N] [--clients=N]
    [--seconds=N] [--attack-seconds=N]

Every connection is on loopback; every loop ends by itself.
"""

import contextlib
import errno
import http.client
import json
import os
import random
import re
import resource
import selectors
import shutil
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
ATTACK_SECONDS = float(OPTIONS.get("attack-seconds", 20))
# As often as the page polls (web/page/app.js) when it has no event stream.
POLL_S = float(OPTIONS.get("poll", 0.5))
LINES = re.compile(rb'"lines":\s*(\d+)')
# The attackers' addresses: 127.0.1.1 on, at most this many connections from each, under the
# server's limit per address, so that it is the other limits that are measured.
PER_ADDRESS = 50
PROBE_ADDRESS = "127.0.0.2"
POLLER_ADDRESS = "127.0.0.3"


def verdict(ok):
    return "within aim" if ok else "OVER AIM"


def ms(seconds):
    return f"{seconds * 1000:.0f} ms" if seconds < 10 else f"{seconds:.1f} s"


def raise_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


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


def replace(path, data):
    """The file put in place whole, as an editor saves it."""
    with open(path + ".new", "wb") as f:
        f.write(data)
    os.replace(path + ".new", path)


def count_lines(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


class Server:
    def __init__(self, binary, *files):
        self.port = free_port()
        self.process = subprocess.Popen([binary, "--listen", f"127.0.0.1:{self.port}", *files],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError(f"{binary} did not start")
                time.sleep(0.05)

    def memory_kib(self, field):
        with open(f"/proc/{self.process.pid}/status") as status:
            for row in status:
                if row.startswith(field + ":"):
                    return int(row.split()[1])
        return 0

    def get(self, path="/standings.json", timeout=20):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def wait_for_lines(self, lines, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                _, body = self.get(timeout=timeout)
                if json.loads(body)["summary"]["lines"] == lines:
                    return True
            except (OSError, http.client.HTTPException, ValueError):
                pass
            time.sleep(0.2)
        return False

    def wait_for_other_lines(self, lines, timeout=240):
        """Until the standings count other than `lines` lines, the same count a second apart."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                _, body = self.get(timeout=timeout)
                now = json.loads(body)["summary"]["lines"]
                if now != lines and now == last:
                    return True
                last = now
            except (OSError, http.client.HTTPException, ValueError):
                pass
            time.sleep(1)
        return False

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


@contextlib.contextmanager
def serving(binary, name, lines, seed):
    """A server of `binary` on a new contest of `lines` lines, once it has read them."""
    path = os.path.join(WORK, name)
    make_contest(path, lines, seed)
    server = Server(binary, path)
    try:
        server.wait_for_lines(lines)
        yield server, path
    finally:
        server.stop()


# ---- the baseline


def baseline_binary():
    """The previous server: --baseline, or built from git at --baseline-commit (once)."""
    if "baseline" in OPTIONS:
        return OPTIONS["baseline"], "given"
    source = OPTIONS.get("source")
    commit = OPTIONS.get("baseline-commit")
    if not source or not commit:
        return None, "no --baseline nor --source and --baseline-commit"
    if subprocess.run(["pkg-config", "--exists", "cpp-httplib"]).returncode != 0:
        return None, "the baseline needs libcpp-httplib-dev (apt-get install libcpp-httplib-dev)"
    root = os.path.join(WORK, f"baseline-{commit}")
    src = os.path.join(root, "src")
    build = os.path.join(root, "build")
    binary = os.path.join(build, "web", "quelmar-web")
    if os.path.exists(binary):
        return binary, f"git {commit}"
    # The tree of that commit, without a worktree of the repository.
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(src)
    archive = subprocess.Popen(["git", "-C", source, "archive", commit], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", src], stdin=archive.stdout, check=True)
    if archive.wait() != 0:
        return None, f"git archive {commit} failed"
    print(f"building the baseline quelmar-web of {commit} in {build}", flush=True)
    subprocess.run(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DQUELMAR_BUILD_TESTS=OFF", "-DQUELMAR_BUILD_BENCH=OFF",
                    "-DQUELMAR_HARDENING=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "quelmar-web", "-j", "8"], check=True,
                   stdout=subprocess.DEVNULL)
    return binary, f"git {commit}"


# ---- what the JSON costs


def json_cost(binary):
    served = []
    with serving(binary, "json-3000.txt", 3000, 6) as (server, _):
        connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
        for _ in range(50):
            start = time.perf_counter()
            connection.request("GET", "/standings.json")
            body = connection.getresponse().read()
            served.append(time.perf_counter() - start)
        connection.close()
    return statistics.median(served), len(body)


def json_costs(baseline):
    path = os.path.join(WORK, "json-3000.txt")
    make_contest(path, 3000, 6)
    command = []
    for _ in range(20):
        start = time.perf_counter()
        subprocess.run([STANDINGS, "--format", "json", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        command.append(time.perf_counter() - start)
    c = statistics.median(command)
    s, size = json_cost(WEB)
    print(f"/standings.json on a 3,000-entry contest ({size / 1e6:.1f} MB): "
          f"{s * 1000:.2f} ms median of 50, quelmar-standings --format json "
          f"{c * 1000:.2f} ms median of 20: {s / c:.2f}x (aim <= 2x) {verdict(s <= 2 * c)}")
    if baseline:
        b, _ = json_cost(baseline)
        print(f"  the previous server: {b * 1000:.2f} ms (new/previous {s / b:.2f}x)")


# ---- a page in Chromium


def page_latency(binary):
    path = os.path.join(WORK, "page.txt")
    make_contest(path, 300, 2)
    lines = Lines(7)
    server = Server(binary, path)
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
    return samples


def page_latencies(baseline):
    samples = page_latency(WEB)
    median = statistics.median(samples)
    print(f"append to the change on a connected page (Chromium, /), {APPENDS} appends "
          f"on a 300-line contest:")
    print(f"  median {ms(median)}, max {ms(max(samples))} (aim: median <= 200 ms) "
          f"{verdict(median <= 0.2)}")
    if baseline:
        old = page_latency(baseline)
        print(f"  the previous server (the page polled): median {ms(statistics.median(old))}, "
              f"max {ms(max(old))}; new/previous {median / statistics.median(old):.2f}x")


# ---- polling clients beside the board


def board_latency(path, appends):
    out = subprocess.run([BOARD_BENCH, "--latency-only", f"--file={path}",
                          f"--appends={appends}"], check=True, stdout=subprocess.PIPE,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout.decode()
    for row in out.splitlines():
        if "inotify" in row:
            return float(row.split(":")[1].split("ms")[0])
    raise RuntimeError("board_bench printed no latency: " + out)


def make_board_file(name):
    path = os.path.join(WORK, name)
    make_contest(path, 1000, 5)
    return path


def load():
    path = os.path.join(WORK, "load.txt")
    make_contest(path, 1000, 4)
    lines = Lines(11)
    server = Server(WEB, path)
    stop = threading.Event()
    # Per client: (time, lines in the standings it was given) for every change it saw.
    seen = [[] for _ in range(CLIENTS)]
    failures = []

    # Each from an address of its own few, as phones in a hall are: one address may hold 64.
    def connect(k):
        return http.client.HTTPConnection("127.0.0.1", server.port, timeout=10,
                                          source_address=(attacker_address(k), 0))

    def client(k):
        connection = connect(k)
        etag = None
        # Clients start spread over one poll, as pages opened at different moments do.
        time.sleep(POLL_S * k / CLIENTS)
        while not stop.is_set():
            headers = {"If-None-Match": etag} if etag else {}
            # A connection the server closed after its idle time is opened again and the
            # request sent again, as browsers do; only a second failure counts.
            for attempt in (1, 2):
                try:
                    connection.request("GET", "/standings.json", headers=headers)
                    response = connection.getresponse()
                    body = response.read()
                    break
                except (OSError, http.client.HTTPException) as error:
                    connection.close()
                    connection = connect(k)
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
        idle = board_latency(make_board_file("board-idle.txt"), 30)
        rss_before = server.memory_kib("VmRSS")
        threads = [threading.Thread(target=client, args=(k,)) for k in range(CLIENTS)]
        for t in threads:
            t.start()
        time.sleep(POLL_S * 2)
        appended = []
        board_file = make_board_file("board-loaded.txt")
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
    print(f"{CLIENTS} clients polling every {POLL_S:g} s, an append every second for "
          f"{SECONDS} s on a 1,000-line contest:")
    print(f"  clients that saw every append: {complete} of {CLIENTS}; appends missed: {missed}; "
          f"errors: {len(failures)} {verdict(complete == CLIENTS and not failures)}")
    if failures:
        print("   first error: " + failures[0])
    if late:
        print(f"  append to a client's change: median {ms(statistics.median(late))}, "
              f"max {ms(max(late))}")
    print(f"  server memory growth (peak under load - resident before): {growth:.1f} MiB "
          f"(aim < 50 MiB) {verdict(growth < 50)}")
    ms_ = board.get("ms", -1)
    print(f"  the board's append to frame meanwhile: {ms_:.1f} ms, without the load "
          f"{idle:.1f} ms (aim <= 50 ms) {verdict(0 <= ms_ <= 50)}")


# ---- attacks


def attacker_address(k):
    n = k // PER_ADDRESS
    return f"127.0.{1 + n // 250}.{1 + n % 250}"


class Attack(threading.Thread):
    """`count` hostile connections of one kind, each opened again when the server closes it,
    on one thread, until stopped:

    - "header": a request line, then a header line every second, never the end;
    - "byte": a byte every 9 s;
    - "idle": nothing;
    - "noread": requests for /standings.json, sent whenever there is room, answers never read.
    """

    def __init__(self, port, kind, count):
        super().__init__(daemon=True)
        self.port = port
        self.kind = kind
        self.count = count
        self.stop = threading.Event()
        self.opened = 0
        self.selector = selectors.DefaultSelector()  # what is read, to see a close
        self.sockets = {}  # socket -> [index, next send, step]

    def open(self, k):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        if self.kind == "noread":
            # A small window: the server's answers back up at once.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        try:
            s.bind((attacker_address(k), 0))
            err = s.connect_ex(("127.0.0.1", self.port))
        except OSError:
            s.close()
            return
        if err not in (0, errno.EINPROGRESS):
            s.close()
            return
        self.opened += 1
        self.sockets[s] = [k, time.monotonic(), 0]
        if self.kind != "noread":
            self.selector.register(s, selectors.EVENT_READ, k)

    def reopen(self, s):
        k = self.sockets.pop(s)[0]
        if self.kind != "noread":
            self.selector.unregister(s)
        s.close()
        if not self.stop.is_set():
            self.open(k)

    def payload(self, step):
        if self.kind == "header":
            return (b"GET /standings.json HTTP/1.1\r\nHost: x\r\n" if step == 0
                    else b"X-%d: a\r\n" % step), 1.0
        if self.kind == "byte":
            return b"GET /standings.json HTTP/1.1\r\n"[step % 30:step % 30 + 1], 9.0
        if self.kind == "noread":
            return b"GET /standings.json HTTP/1.1\r\nHost: x\r\n\r\n" * 8, 0.5
        return b"", 3600.0

    def run(self):
        for k in range(self.count):
            self.open(k)
        waiting = (errno.EAGAIN, errno.ENOTCONN, errno.EINPROGRESS, errno.EALREADY)
        while not self.stop.is_set():
            if self.selector.get_map():
                ready = self.selector.select(timeout=0.1)
            else:
                ready = []
                time.sleep(0.1)
            for key, _ in ready:
                s = key.fileobj
                try:
                    if not s.recv(65536):
                        self.reopen(s)
                except OSError as error:
                    if error.errno not in waiting:
                        self.reopen(s)
            now = time.monotonic()
            for s, state in list(self.sockets.items()):
                if state[1] > now:
                    continue
                data, every = self.payload(state[2])
                try:
                    if data:
                        s.send(data)
                    state[1:] = [now + every, state[2] + 1]
                except OSError as error:
                    if error.errno in waiting:
                        state[1] = now + 0.1  # not connected yet, or no room: soon again
                    else:
                        self.reopen(s)
        for s in self.sockets:
            s.close()
        self.selector.close()


def probe_new_connections(port, until, samples, failures):
    """/standings.json on a new connection from another address, again and again."""
    while time.monotonic() < until:
        start = time.monotonic()
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20,
                                                source_address=(PROBE_ADDRESS, 0))
        try:
            connection.request("GET", "/standings.json")
            response = connection.getresponse()
            response.read()
            if response.status != 200:
                failures.append(f"status {response.status}")
            samples.append(time.monotonic() - start)
        except (OSError, http.client.HTTPException) as error:
            failures.append(str(error) or type(error).__name__)
            samples.append(time.monotonic() - start)
        finally:
            connection.close()
        time.sleep(0.1)


def probe_polling(port, until, samples, failures):
    """A page's poll: one connection kept while it lasts, If-None-Match every POLL_S."""
    connection = None
    etag = None
    while time.monotonic() < until:
        start = time.monotonic()
        try:
            if connection is None:
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20,
                                                        source_address=(POLLER_ADDRESS, 0))
            connection.request("GET", "/standings.json",
                               headers={"If-None-Match": etag} if etag else {})
            response = connection.getresponse()
            response.read()
            etag = response.getheader("ETag") or etag
            if response.getheader("Connection", "").lower() == "close":
                connection.close()
                connection = None
            samples.append(time.monotonic() - start)
        except (OSError, http.client.HTTPException):
            # Closed while idle: a browser sends again on a new connection; what it waited in
            # all is the sample.
            if connection is not None:
                connection.close()
            connection = None
            try:
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20,
                                                        source_address=(POLLER_ADDRESS, 0))
                connection.request("GET", "/standings.json")
                connection.getresponse().read()
                samples.append(time.monotonic() - start)
            except (OSError, http.client.HTTPException) as error:
                failures.append(str(error) or type(error).__name__)
                samples.append(time.monotonic() - start)
                connection.close()
                connection = None
        time.sleep(POLL_S)
    if connection is not None:
        connection.close()


ATTACKS = [
    ("header", 1000, "1,000 connections sending a header line a second"),
    ("byte", 1000, "1,000 connections sending a byte every 9 s"),
    ("idle", 1500, "1,500 idle connections"),
    ("noread", 600, "600 connections that send requests and never read"),
]


def attack(binary, kind, count):
    with serving(binary, "attack.txt", 1000, 8) as (server, _):
        attacker = Attack(server.port, kind, count)
        attacker.start()
        time.sleep(2)  # the attack in place
        until = time.monotonic() + ATTACK_SECONDS - 2
        fresh, fresh_failures, polls, poll_failures = [], [], [], []
        poller = threading.Thread(target=probe_polling,
                                  args=(server.port, until, polls, poll_failures))
        poller.start()
        probe_new_connections(server.port, until, fresh, fresh_failures)
        poller.join()
        attacker.stop.set()
        attacker.join()
    return {"median": statistics.median(fresh), "max": max(fresh), "failures": fresh_failures,
            "poll": max(polls) if polls else float("inf"), "poll_failures": poll_failures,
            "opened": attacker.opened}


def attacks(baseline):
    print(f"attacks of {ATTACK_SECONDS:g} s from loopback addresses ({PER_ADDRESS} connections "
          f"from each at most), while a client from {PROBE_ADDRESS} gets /standings.json on a new "
          f"connection (aim: median <= 50 ms, max <= 1 s) and a page-style client from "
          f"{POLLER_ADDRESS} polls every {POLL_S:g} s (aim: never waits over 1 s):")
    for kind, count, what in ATTACKS:
        new = attack(WEB, kind, count)
        ok = (new["median"] <= 0.05 and new["max"] <= 1.0 and new["poll"] <= 1.0
              and not new["failures"] and not new["poll_failures"])
        print(f"  {what}: new connection median {ms(new['median'])}, max {ms(new['max'])}, "
              f"failed {len(new['failures'])}; poll max {ms(new['poll'])}, failed "
              f"{len(new['poll_failures'])}; {new['opened']} opened {verdict(ok)}")
        if baseline:
            old = attack(baseline, kind, count)
            print(f"    the previous server: new connection median {ms(old['median'])}, max "
                  f"{ms(old['max'])}, failed {len(old['failures'])}; poll max {ms(old['poll'])}, "
                  f"failed {len(old['poll_failures'])} (a failure: no answer in 20 s); median "
                  f"previous/new {old['median'] / new['median']:.0f}x")


# ---- memory per idle connection


def idle_memory(binary, count=1500):
    held = []
    with serving(binary, "idle.txt", 300, 9) as (server, _):
        try:
            time.sleep(0.5)
            before = server.memory_kib("VmRSS")
            for k in range(count):
                s = socket.socket()
                s.bind((attacker_address(k), 0))
                s.connect(("127.0.0.1", server.port))
                held.append(s)
            time.sleep(1.0)
            after = server.memory_kib("VmRSS")
        finally:
            for s in held:
                s.close()
    return (after - before) / count


def idle_memories(baseline):
    per = idle_memory(WEB)
    print(f"server memory per idle connection, 1,500 of them: {per:.1f} KiB "
          f"(aim <= 16 KiB) {verdict(per <= 16)}")
    if baseline:
        old = idle_memory(baseline)
        print(f"  the previous server: {old:.1f} KiB (a thread for each of the first 256)")


# ---- the event stream


class EventClients(threading.Thread):
    """`count` /events clients on one selector; for each, the times it got each tag."""

    def __init__(self, port, count):
        super().__init__(daemon=True)
        self.port = port
        self.count = count
        self.stop = threading.Event()
        self.ready = threading.Event()
        self.got = [dict() for _ in range(count)]  # tag -> time
        self.failed = 0

    def run(self):
        selector = selectors.DefaultSelector()
        buffers = {}
        for k in range(self.count):
            s = socket.create_connection(("127.0.0.1", self.port), timeout=20,
                                         source_address=(attacker_address(k), 0))
            s.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n")
            s.setblocking(False)
            selector.register(s, selectors.EVENT_READ, k)
            buffers[k] = b""
        self.ready.set()
        while not self.stop.is_set() and selector.get_map():
            for key, _ in selector.select(timeout=0.1):
                now = time.monotonic()
                s, k = key.fileobj, key.data
                try:
                    chunk = s.recv(65536)
                except BlockingIOError:
                    continue
                except OSError:
                    chunk = b""
                if not chunk:
                    self.failed += 1
                    selector.unregister(s)
                    s.close()
                    continue
                buffers[k] += chunk
                # Chunk sizes and framing are skipped over: the tags are what is looked for.
                for tag in re.findall(rb'data: ("[0-9a-f]{16}")\n\n', buffers[k]):
                    self.got[k].setdefault(tag.decode(), now)
                buffers[k] = buffers[k][-64:]
        for key in list(selector.get_map().values()):
            key.fileobj.close()
        selector.close()


def events(count=1000, changes=30):
    lines = Lines(12)
    with serving(WEB, "events.txt", 1000, 10) as (server, path):
        clients = EventClients(server.port, count)
        clients.start()
        clients.ready.wait(60)
        time.sleep(1)
        appended = []
        spread = random.Random(5)
        for _ in range(changes):
            start = time.monotonic()
            append(path, lines.next())
            # The tag the change made, from the server itself.
            tag = None
            deadline = start + 10
            while time.monotonic() < deadline:
                connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
                connection.request("GET", "/standings.json")
                response = connection.getresponse()
                body = response.read()
                connection.close()
                if json.loads(body)["summary"]["lines"] == count_lines(path):
                    tag = response.getheader("ETag")
                    break
                time.sleep(0.01)
            appended.append((start, tag))
            time.sleep(spread.uniform(0.3, 0.6))
        time.sleep(1)
        clients.stop.set()
        clients.join()
    late = []
    missed = 0
    for got in clients.got:
        for start, tag in appended:
            if tag in got:
                late.append(got[tag] - start)
            else:
                missed += 1
    complete = sum(1 for got in clients.got if all(tag in got for _, tag in appended))
    median = statistics.median(late) if late else float("inf")
    print(f"{count} /events clients, {changes} appends on a 1,000-line contest:")
    print(f"  clients that got every change: {complete} of {count}; missed {missed}; streams "
          f"ended {clients.failed} {verdict(complete == count)}")
    if late:
        print(f"  append to event: median {ms(median)}, max {ms(max(late))} "
              f"(aim: median <= 100 ms) {verdict(median <= 0.1)}")


# ---- memory after garbage


def garbage_memory(binary):
    path = os.path.join(WORK, "garbage.txt")
    make_contest(path, 20, 13)
    with open(path, "rb") as f:
        good = f.read()
    server = Server(binary, path)
    try:
        server.wait_for_lines(20)
        before = server.memory_kib("VmRSS")
        garbage = random.Random(14).randbytes(100 << 20)
        replace(path, garbage)
        server.wait_for_other_lines(20)
        during = server.memory_kib("VmRSS")
        replace(path, good)
        server.wait_for_lines(20)
        time.sleep(1)
        after = server.memory_kib("VmRSS")
        peak = server.memory_kib("VmHWM")
    finally:
        server.stop()
    return before / 1024, during / 1024, after / 1024, peak / 1024


def garbage_memories(baseline):
    before, during, after, peak = garbage_memory(WEB)
    print("a 20-line result file replaced by 100 MB of random bytes, then by the 20 lines again:")
    print(f"  resident {before:.0f} MiB before, {during:.0f} MiB on the garbage, {after:.0f} MiB "
          f"after (peak {peak:.0f} MiB) (aim: after <= before + 16 MiB) "
          f"{verdict(after <= before + 16)}")
    if baseline:
        before, during, after, peak = garbage_memory(baseline)
        print(f"  the previous server: {before:.0f} MiB before, {during:.0f} MiB on the garbage, "
              f"{after:.0f} MiB after (peak {peak:.0f} MiB)")


def main():
    os.makedirs(WORK, exist_ok=True)
    limit = raise_descriptor_limit()
    if limit < 4000:
        print(f"the descriptor limit is {limit}: the attacks need 4,000")
        sys.exit(1)
    baseline, where = baseline_binary()
    print(f"baseline: {baseline} ({where})" if baseline else f"no baseline: {where}", flush=True)
    only = OPTIONS.get("only")
    steps = [("json", json_costs), ("page", page_latencies), ("load", lambda b: load()),
             ("attacks", attacks), ("idle", idle_memories), ("events", lambda b: events()),
             ("garbage", garbage_memories)]
    for name, step in steps:
        if only is None or name in only.split(","):
            step(baseline)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
