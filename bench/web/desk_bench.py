"""The desk's figures, against their aims, in one run:

- a desk action to the change on /standings.json and on the board: quelmar-web --desk on a
  3,000-line contest, --actions corrections of the leader's scores (POST /desk/api/actions), each
  timed from the request's start to the first /standings.json whose ETag differs (polled with
  If-None-Match), and to the board's next painted frame;
- reading with a journal: quelmar-standings --format json on the same 3,000 lines with a journal
  of 1,000 records beside it, against the same lines without one, --runs runs each, alternating;
  and, to tell where the time goes, the same lines with 1,000 records that parse but name no line
  (so none is applied).

desk_bench.py QUELMAR_WEB QUELMAR_STANDINGS MAKE_CONTEST WORKDIR [--actions=N] [--runs=N]
              [--board-bench=BOARD_BENCH]

With --board-bench, each action is timed to the board's frame too: board_bench --follow-paints
follows the same file on a real board (Qt's offscreen platform) and prints when it painted a
change; both processes read CLOCK_MONOTONIC.
"""

import hashlib
import http.client
import json
import os
import re
import select
import statistics
import subprocess
import sys
import time

WEB, STANDINGS, MAKE_CONTEST, WORK = sys.argv[1:5]
OPTIONS = dict(a[2:].split("=", 1) for a in sys.argv[5:] if a.startswith("--"))
ACTIONS = int(OPTIONS.get("actions", 30))
RUNS = int(OPTIONS.get("runs", 50))
BOARD_BENCH = OPTIONS.get("board-bench")
LINES = 3000
RECORDS = 1000
HOST = "127.0.0.1"
PATIENCE = 30  # seconds: the longest wait for anything here
POLL_S = 0.002


def verdict(ok):
    return "within aim" if ok else "OVER AIM"


def contest(folder, name):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    subprocess.run([MAKE_CONTEST, path, str(LINES), "7"], check=True)
    for stale in (os.path.splitext(path)[0] + ".journal",):
        if os.path.exists(stale):
            os.unlink(stale)
    return path


class Desk:
    """quelmar-web --desk on one file, with the address and the key it printed."""

    def __init__(self, path):
        self.proc = subprocess.Popen([WEB, "--desk", "--listen", f"{HOST}:0", path],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            serving = self.readline()
            match = re.match(r"quelmar-web: serving http://([^/]+):(\d+)/", serving)
            if not match:
                raise RuntimeError(f"no serving line: {serving!r}")
            self.port = int(match.group(2))
            # Flushed with the serving line: in the reader's buffer already, past select's sight.
            desk = self.proc.stdout.readline().decode()
            match = re.match(r"desk: http://([^/]+):(\d+)/desk#([0-9a-f]{64})$", desk.strip())
            if not match or int(match.group(2)) != self.port:
                raise RuntimeError(f"no desk line: {desk!r}")
            self.token = match.group(3)
        except BaseException:
            self.stop()
            raise

    def readline(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], PATIENCE)
        return self.proc.stdout.readline().decode() if ready else ""

    def request(self, method, route, body=None, headers=None):
        conn = http.client.HTTPConnection(HOST, self.port, timeout=PATIENCE)
        try:
            conn.request(method, route, body=body, headers=headers or {})
            res = conn.getresponse()
            return res.status, res.getheader("ETag"), res.read()
        finally:
            conn.close()

    def api(self, method, route, body=None):
        head = {"Authorization": f"Bearer {self.token}"}
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            head["Content-Type"] = "application/json"
        status, _, text = self.request(method, "/desk/api/" + route, data, head)
        if status != 200:
            raise RuntimeError(f"{method} {route}: {status} {text[:200]!r}")
        return json.loads(text)

    def etag(self):
        status, etag, _ = self.request("GET", "/standings.json")
        if status != 200 or not etag:
            raise RuntimeError(f"/standings.json: {status}")
        return etag

    def changed_from(self, etag):
        """Polls /standings.json until its ETag is no longer `etag`; the new one."""
        until = time.monotonic() + PATIENCE
        while time.monotonic() < until:
            status, now, _ = self.request("GET", "/standings.json", headers={"If-None-Match": etag})
            if status == 200 and now != etag:
                return now
            if status not in (200, 304):
                raise RuntimeError(f"/standings.json: {status}")
            time.sleep(POLL_S)
        raise RuntimeError("the standings never changed")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Board:
    """board_bench --follow-paints on the same file: a real board on Qt's offscreen platform that
    prints the CLOCK_MONOTONIC time of each frame it painted after a change."""

    def __init__(self, path):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.proc = subprocess.Popen([BOARD_BENCH, f"--follow-paints={ACTIONS * 20}",
                                      f"--file={path}"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.pending = b""
        self.lines = []
        if self.next_line(PATIENCE) != "ready":
            self.stop()
            raise RuntimeError("board_bench did not start")

    def next_line(self, timeout):
        until = time.monotonic() + timeout
        while not self.lines:
            left = until - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(left, 0))
            if not ready:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                return None
            self.pending += chunk
            *whole, self.pending = self.pending.split(b"\n")
            self.lines += [line.decode() for line in whole]
        return self.lines.pop(0)

    def painted_after(self, start_ns):
        """Milliseconds from start_ns to the board's first frame painted after it."""
        until = time.monotonic() + PATIENCE
        while time.monotonic() < until:
            line = self.next_line(until - time.monotonic())
            if line is None:
                break
            ns = int(line.split("=", 1)[1])
            if ns >= start_ns:
                return (ns - start_ns) / 1e6
        raise RuntimeError("the board never painted the change")

    def drain(self):
        while self.next_line(0) is not None:
            pass

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def action_to_change():
    path = contest(os.path.join(WORK, "desk"), "station1.txt")
    desk = Desk(path)
    board = None
    try:
        if BOARD_BENCH:
            board = Board(path)
        standing = [e for e in desk.api("GET", "entries")["entries"] if e["state"] == "standing"]
        # The leader, dropped to nothing and put back in turn: a row that leaves the board's top
        # and comes back, so that the board repaints what it shows each time.
        entry = max(standing, key=lambda e: float(e["total"]))
        back = [{"slot": s["slot"], "score": s["score"]} for s in entry["slots"]]
        dropped = [{"slot": s["slot"], "score": 0} for s in entry["slots"]]
        etag = desk.etag()
        web, shown = [], []
        for i in range(ACTIONS):
            act = {"action": "correct", "entry": entry["id"],
                   "slots": dropped if i % 2 == 0 else back, "reason": "bench", "who": "bench"}
            if board:
                time.sleep(0.3)  # the previous change's frames all painted
                board.drain()
            start_ns = time.monotonic_ns()
            start = time.perf_counter()
            desk.api("POST", "actions", act)
            etag = desk.changed_from(etag)
            web.append((time.perf_counter() - start) * 1000)
            if board:
                shown.append(board.painted_after(start_ns))
        return web, shown
    finally:
        desk.stop()
        if board:
            board.stop()


def line_hashes(path):
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    return [hashlib.sha256(line[:-1] if line.endswith(b"\r") else line).hexdigest()
            for line in lines[:LINES]]


def write_journal(path, hit):
    """RECORDS records over distinct lines: corrections, withdrawals and checks. With `hit` false
    each names a line's number with a hash no line has, so it is read but never applied."""
    hashes = line_hashes(path)
    name = os.path.basename(path)
    journal = os.path.splitext(path)[0] + ".journal"
    step = LINES // RECORDS
    with open(journal, "w", encoding="utf-8") as out:
        for i in range(RECORDS):
            line = 1 + i * step
            record = {"id": f"r{i + 1}", "time": f"2026-03-14T{10 + i // 3600:02}:"
                      f"{i // 60 % 60:02}:{i % 60:02}+09:00"}
            kind = i % 4
            if kind in (0, 1):
                record["action"] = "correct"
            elif kind == 2:
                record["action"] = "verify"
            else:
                record["action"] = "withdraw"
            record.update({"file": name, "line": line,
                           "hash": hashes[line - 1] if hit else "0" * 64})
            if kind == 0:
                record["name"] = f"訂正 {i}"
            elif kind == 1:
                record["slots"] = [{"slot": 2, "score": i}]
            record["reason"] = "bench" if kind != 3 else "棄権"
            record["who"] = "bench"
            out.write(json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n")
    return journal


def read_time(path):
    start = time.perf_counter()
    done = subprocess.run([STANDINGS, "--format", "json", path], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    took = (time.perf_counter() - start) * 1000
    if done.returncode not in (0, 1):
        raise RuntimeError(f"quelmar-standings: {done.returncode} {done.stderr[:200]!r}")
    return took, done


def reading():
    plain = contest(os.path.join(WORK, "plain"), "station1.txt")
    applied = contest(os.path.join(WORK, "journal"), "station1.txt")
    unapplied = contest(os.path.join(WORK, "unapplied"), "station1.txt")
    write_journal(applied, True)
    write_journal(unapplied, False)
    # The records must be applied, not refused: none of them reported as a problem.
    _, done = read_time(applied)
    answer = json.loads(done.stdout)
    kinds = {k: sum(1 for row in answer.get("standings", []) if row.get(k))
             for k in ("corrected", "verified")}
    if b"journal" in done.stderr or not all(kinds.values()):
        raise RuntimeError(f"the journal was not applied: {kinds} {done.stderr[:300]!r}")
    times = {plain: [], applied: [], unapplied: []}
    for _ in range(RUNS):
        for path in times:
            times[path].append(read_time(path)[0])
    return {k: statistics.median(v) for k, v in
            (("plain", times[plain]), ("applied", times[applied]),
             ("unapplied", times[unapplied]))}


def hashing_ms(path):
    """What SHA-256 of every line costs, in Python, as a scale for the journal's share."""
    start = time.perf_counter()
    line_hashes(path)
    return (time.perf_counter() - start) * 1000


def main():
    os.makedirs(WORK, exist_ok=True)
    web, shown = action_to_change()
    median = statistics.median(web)
    print(f"the desk, an action to the change, {ACTIONS} corrections on {LINES:,} lines:")
    print(f"  /standings.json: median {median:.1f} ms, worst {max(web):.1f} ms "
          f"(aim: median <= 1000 ms) {verdict(median <= 1000)}")
    if shown:
        median = statistics.median(shown)
        print(f"  the board's frame: median {median:.1f} ms, worst {max(shown):.1f} ms "
              f"(aim: median <= 1000 ms) {verdict(median <= 1000)}")
    else:
        print("  the board: not measured (no --board-bench)")
    medians = reading()
    ratio = medians["applied"] / medians["plain"]
    print(f"quelmar-standings --format json on {LINES:,} lines, median of {RUNS} runs each:")
    print(f"  without a journal {medians['plain']:.1f} ms; with {RECORDS:,} records "
          f"{medians['applied']:.1f} ms; ratio {ratio:.2f}x (aim: <= 1.2x) "
          f"{verdict(ratio <= 1.2)}")
    print(f"  the same records naming no line (read, none applied): "
          f"{medians['unapplied']:.1f} ms; every line's SHA-256 in Python: "
          f"{hashing_ms(os.path.join(WORK, 'plain', 'station1.txt')):.1f} ms")


if __name__ == "__main__":
    main()
