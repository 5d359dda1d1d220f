#!/usr/bin/env python3
"""quelmar-web as a process on real result files, spoken to over HTTP on loopback.

Usage: http_test.py QUELMAR_WEB QUELMAR_STANDINGS MAKE_RESULT_LINE [TEST...] [-- EMULATOR...]

TEST names the tests to run (WebTest.test_etag_and_304), all of them when none is named. With an
EMULATOR (cmake/wine-run and its prefix) the three programs are Windows ones, run through it.

Each server listens on a port of its own (port 0: the system picks a free one, the program prints
it). The JSON is read by Python's json and compared with what quelmar-standings writes for the
same files; the limits and refusals are spoken at the socket level.
"""

import functools
import http.client
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

_split = sys.argv.index("--") if "--" in sys.argv else len(sys.argv)
EMULATOR = sys.argv[_split + 1:]
# Each program as a command's first words.
WEB, STANDINGS, RESULT_LINE = ([*EMULATOR, program] for program in sys.argv[1:4])
TESTS = sys.argv[4:_split]
HOST = "127.0.0.1"
# Longest wait for anything the server should do promptly; a sanitizer's build is slow to start.
PATIENCE = 20.0
EVIL_NAME = "<img src=x onerror=alert(1)>"


def result_line(name, plays):
    """The line the score sheet writes, made by the score logic: plays are (song, score) x 3."""
    return _result_line(name, tuple(tuple(play) for play in plays))


@functools.lru_cache(maxsize=None)  # under an emulator each run is slow to start
def _result_line(name, plays):
    args = [*RESULT_LINE, name] + [str(v) for play in plays for v in play]
    return subprocess.run(args, check=True, capture_output=True).stdout


PLAYS = [
    ("太郎", [(0, 60000), (1, 70000), (2, 50000)]),
    (EVIL_NAME, [(3, 1000), (4, 2000), (5, 3000)]),
    ("Alice", [(6, 40000), (7, 10), (8, 5000)]),
    ("太郎", [(0, 61000), (3, 6000), (5, 3000)]),  # a re-entry
]


# Another process holding ports: N consecutive ones when it can find them, printed on one line.
HOLD_PORTS = r"""
import socket, sys, time
host, n = sys.argv[1], int(sys.argv[2])
held = []
for _ in range(50):
    s = socket.socket(); s.bind((host, 0)); s.listen(); base = s.getsockname()[1]
    held = [s]
    for port in range(base + 1, base + n):
        t = socket.socket()
        try:
            t.bind((host, port)); t.listen(); held.append(t)
        except OSError:
            t.close(); break
    if len(held) == n:
        break
    for s in held:
        s.close()
print(*[s.getsockname()[1] for s in held], flush=True)
time.sleep(600)
"""


class Server:
    """quelmar-web on a free port, ended when the test ends."""

    def __init__(self, files, *options, listen=f"{HOST}:0"):
        self.proc = subprocess.Popen(
            [*WEB, "--listen", listen, *options, *files],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        line = self._line()
        match = re.match(r"quelmar-web: serving http://([^/]+):(\d+)/", line)
        if not match:
            raise AssertionError(f"no address in {line!r}: {self.stop()!r}")
        self.port = int(match.group(2))

    def _line(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], PATIENCE)
        return self.proc.stdout.readline().decode() if ready else ""

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        out, err = self.proc.communicate(timeout=PATIENCE)
        return err.decode()

    def request(self, method, path, headers=None):
        conn = http.client.HTTPConnection(HOST, self.port, timeout=PATIENCE)
        try:
            conn.request(method, path, headers=headers or {})
            res = conn.getresponse()
            return res.status, {k.lower(): v for k, v in res.getheaders()}, res.read()
        finally:
            conn.close()

    def raw(self, data, wait=PATIENCE):
        """Sends bytes as they are; returns all the server sends until it closes or goes quiet."""
        with socket.create_connection((HOST, self.port), timeout=wait) as s:
            s.sendall(data)
            out = b""
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    out += chunk
                    if b"\r\n\r\n" in out and response_complete(out):
                        break
            except socket.timeout:
                pass
            return out


def response_complete(data):
    head, _, body = data.partition(b"\r\n\r\n")
    match = re.search(rb"(?i)content-length:\s*(\d+)", head)
    return match is None or len(body) >= int(match.group(1))


def status_of(data):
    match = re.match(rb"HTTP/1\.1 (\d{3}) ", data)
    return int(match.group(1)) if match else None


class EventStream:
    """GET /events on a socket of its own, its chunked body read event by event."""

    def __init__(self, port, wait=PATIENCE):
        self.sock = socket.create_connection((HOST, port), timeout=wait)
        self.sock.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n")
        self.raw = b""
        head = self._until(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        self.status = int(lines[0].split()[1])
        self.headers = {k.lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:])}
        assert self.headers.get("transfer-encoding") == "chunked", self.headers
        self.text = ""

    def _until(self, mark):
        while mark not in self.raw:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("the stream ended")
            self.raw += chunk
        out, _, self.raw = self.raw.partition(mark)
        return out

    def _block(self):
        """The next event or comment block, its lines."""
        while "\n\n" not in self.text:
            size = int(self._until(b"\r\n"), 16)
            while len(self.raw) < size + 2:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise EOFError("the stream ended")
                self.raw += chunk
            assert size > 0, "the stream ended"
            self.text += self.raw[:size].decode()
            self.raw = self.raw[size + 2:]
        block, _, self.text = self.text.partition("\n\n")
        return block.split("\n")

    def next_event(self):
        """The data of the next event, past any comment."""
        while True:
            data = [line[5:].lstrip() for line in self._block() if line.startswith("data:")]
            if data:
                return "\n".join(data)

    def next_comment(self):
        while True:
            block = self._block()
            if block and block[0].startswith(":"):
                return block[0][1:]

    def close(self):
        self.sock.close()


class WebTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quelmar-web-")
        self.servers = []

    def tearDown(self):
        for s in self.servers:
            s.stop()
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, people, mode="wb"):
        with open(self.path(name), mode) as f:
            for who, plays in people:
                f.write(result_line(who, plays))
        return self.path(name)

    def serve(self, files, *options):
        server = Server(files, *options)
        self.servers.append(server)
        return server

    def standings(self, files, *options):
        return subprocess.run(
            [*STANDINGS, "--format", "json", *options, *files], capture_output=True
        ).stdout

    def wait_for_change(self, server, etag, path="/standings.json"):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            status, headers, body = server.request("GET", path, {"If-None-Match": etag})
            if status == 200:
                return headers, body
            self.assertEqual(status, 304)
            time.sleep(0.05)
        self.fail("no change seen")

    # ---- the JSON

    def test_json_is_what_quelmar_standings_writes(self):
        # A name beyond ASCII: on Windows it reaches the program as UTF-16.
        a = self.write("第1会場.txt", PLAYS[:2])
        b = self.write("b.txt", PLAYS[2:])
        cases = [
            ([], "", []),
            (["--ties", "dense"], "", ["--ties", "dense"]),
            (["--entries", "all"], "?song=0", ["--entries", "all", "--song", "0"]),
            (["--entries", "best"], "?song=61", ["--entries", "best", "--song", "61"]),
            # A song by its title, as --song takes it; the stage's title and cut.
            (["--advance", "1", "--title", "決勝 & <b>"],
             "?song=" + urllib.parse.quote("夏色Signal"),
             ["--advance", "1", "--title", "決勝 & <b>", "--song", "1"]),
        ]
        for web_options, query, standings_options in cases:
            with self.subTest(options=web_options, query=query):
                server = self.serve([a, b], *web_options)
                status, headers, body = server.request("GET", "/standings.json" + query)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], "application/json; charset=utf-8")
                expected = self.standings([a, b], *standings_options)
                self.assertEqual(json.loads(body), json.loads(expected))
                self.assertEqual(body, expected)
                self.assertIn(EVIL_NAME, [row["name"] for row in json.loads(body)["standings"]])

    def test_an_append_is_seen_and_is_the_newest(self):
        a = self.write("a.txt", PLAYS[:2])
        server = self.serve([a])
        status, headers, body = server.request("GET", "/standings.json")
        # What the files held at the start is no news: no newest yet, as on the board.
        self.assertNotIn("quelmar-newest", headers)
        self.write("a.txt", [("新人", [(9, 30000), (10, 30000), (11, 30000)])], mode="ab")
        headers, body = self.wait_for_change(server, headers["etag"])
        self.assertEqual(body, self.standings([a]))
        data = json.loads(body)
        pointer = headers["quelmar-newest"]
        kind, index = pointer.strip("/").split("/")
        self.assertEqual(data[kind][int(index)]["name"], "新人")
        # A re-entry that supersedes an earlier line is still the newest, where it ranks now.
        self.write("a.txt", [PLAYS[3]], mode="ab")
        headers, body = self.wait_for_change(server, headers["etag"])
        kind, index = headers["quelmar-newest"].strip("/").split("/")
        self.assertEqual(json.loads(body)[kind][int(index)]["line"], 4)

    def test_a_missing_file_is_waited_for(self):
        a = self.write("a.txt", PLAYS[:1])
        later = self.path("later.txt")
        server = self.serve([a, later])
        status, headers, body = server.request("GET", "/standings.json")
        self.assertEqual(json.loads(body)["summary"]["entries"], 1)
        self.write("later.txt", PLAYS[1:3])
        headers, body = self.wait_for_change(server, headers["etag"])
        self.assertEqual(body, self.standings([a, later]))
        self.assertIn("later.txt: not there (yet); waiting for it", server.stop())

    def test_etag_and_304(self):
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        for path in ["/standings.json", "/standings.json?song=3", "/", "/overlay", "/app.js"]:
            with self.subTest(path=path):
                status, headers, body = server.request("GET", path)
                self.assertEqual(status, 200)
                tag = headers["etag"]
                self.assertRegex(tag, r'^"[0-9a-f]{16}"$')  # strong
                self.assertEqual(headers["cache-control"], "no-cache")
                for asked in [tag, f'"other", {tag}', f"W/{tag}", "*"]:
                    status, again, body = server.request("GET", path, {"If-None-Match": asked})
                    self.assertEqual((status, body, again["etag"]), (304, b"", tag), asked)
                status, _, body = server.request("GET", path, {"If-None-Match": '"other"'})
                self.assertEqual(status, 200)
                self.assertTrue(body)
        # The same bytes, the same tag: another server on the same files agrees.
        _, first, _ = server.request("GET", "/standings.json")
        _, second, _ = self.serve([a]).request("GET", "/standings.json")
        self.assertEqual(first["etag"], second["etag"])

    def test_head_answers_as_get_without_a_body(self):
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        for path in ["/", "/overlay", "/style.css", "/overlay.css", "/live.js", "/app.js",
                     "/standings.json", "/board", "/board.js", "/board_rules.js", "/board.css", "/print",
                     "/print/certificates", "/print.js", "/print.css"]:
            with self.subTest(path=path):
                _, get_headers, body = server.request("GET", path)
                status, headers, head_body = server.request("HEAD", path)
                self.assertEqual((status, head_body), (200, b""))
                self.assertEqual(int(headers["content-length"]), len(body))
                self.assertEqual(headers["etag"], get_headers["etag"])

    # ---- the event stream

    def test_events_tell_every_change(self):
        a = self.write("a.txt", PLAYS[:2])
        server = self.serve([a])
        stream = EventStream(server.port)
        try:
            self.assertEqual(stream.status, 200)
            self.assertEqual(stream.headers["content-type"], "text/event-stream")
            self.assertEqual(stream.headers["cache-control"], "no-cache")
            self.assertEqual(stream.headers["x-content-type-options"], "nosniff")
            # At once: the tag of the standings as they are.
            _, headers, _ = server.request("GET", "/standings.json")
            self.assertEqual(stream.next_event(), headers["etag"])
            for who, plays in [("新人", [(9, 30000), (10, 30000), (11, 30000)]), PLAYS[3]]:
                self.write("a.txt", [(who, plays)], mode="ab")
                tag = stream.next_event()
                status, headers, body = server.request("GET", "/standings.json")
                self.assertEqual(headers["etag"], tag)
                self.assertEqual(body, self.standings([a]))
            # A file replaced by another: told as well.
            replacement = self.write("b.txt", PLAYS[2:3])
            os.replace(replacement, a)
            tag = stream.next_event()
            _, headers, body = server.request("GET", "/standings.json")
            self.assertEqual(headers["etag"], tag)
            self.assertEqual(json.loads(body)["summary"]["entries"], 1)
            # And between changes, a comment now and then keeps the stream open.
            self.assertEqual(stream.next_comment(), "")
        finally:
            stream.close()

    def test_events_are_for_get_only(self):
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        status, headers, body = server.request("HEAD", "/events")
        self.assertEqual((status, body), (200, b""))
        self.assertEqual(headers["content-type"], "text/event-stream")
        status, headers, _ = server.request("POST", "/events")
        self.assertEqual((status, headers["allow"]), (405, "GET, HEAD"))

    # ---- refusals

    def test_other_paths_and_methods(self):
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        cases = [
            ("POST", "/", 405),
            ("PUT", "/standings.json", 405),
            ("DELETE", "/overlay", 405),
            ("OPTIONS", "/app.js", 405),
            ("PATCH", "/nothing", 404),
            ("GET", "/nothing", 404),
            ("GET", "/index.html", 404),
            ("GET", "/page/app.js", 404),
            ("GET", "/standings.json/", 404),
            ("GET", "/favicon.ico", 404),
            ("GET", "/standings.json?song=62", 400),
            ("GET", "/standings.json?song=-1", 400),
            ("GET", "/standings.json?song=abc", 400),
            ("GET", "/standings.json?song=", 400),
            ("GET", "/standings.json?song=1&song=2", 400),
        ]
        for method, path, expected in cases:
            with self.subTest(method=method, path=path):
                status, headers, body = server.request(method, path)
                self.assertEqual(status, expected)
                self.assertTrue(body.endswith(b"\n"))
                self.assertEqual(headers["x-content-type-options"], "nosniff")
                self.assertIn("content-security-policy", headers)
                if expected == 405:
                    self.assertEqual(headers["allow"], "GET, HEAD")

    def test_no_request_body_is_read(self):
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        # Answered at once, without waiting for the megabyte announced: it is never read, and
        # the connection ends with the answer, as what would follow is no request.
        cases = [
            (b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n", 405),
            (b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n", 413),
            (b"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 413),
            (b"PUT /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nGET /", 404),
        ]
        for request, expected in cases:
            with self.subTest(request=request):
                with socket.create_connection((HOST, server.port), timeout=PATIENCE) as s:
                    s.sendall(request)
                    answer = b""
                    while chunk := s.recv(65536):
                        answer += chunk
                self.assertEqual(status_of(answer), expected)
                self.assertIn(b"\r\nConnection: close\r\n", answer)
                self.assertEqual(answer.count(b"HTTP/1.1 "), 1)

    def test_no_file_is_served_from_a_path(self):
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        targets = [
            b"/../../../../etc/passwd",
            b"/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
            b"/..%2f..%2f..%2fetc%2fpasswd",
            b"/%2fetc%2fpasswd",
            b"//etc/passwd",
            b"/app.js/../../etc/passwd",
            b"/style.css%00.txt",
            b"/web/page/app.js",
            b"/page/index.html",
            b"/" + os.path.relpath(a, "/").encode(),
            b"/" + a.encode(),
            b"/proc/self/environ",
        ]
        for target in targets:
            with self.subTest(target=target):
                answer = server.raw(b"GET " + target + b" HTTP/1.1\r\nHost: x\r\n\r\n")
                self.assertIn(status_of(answer), (400, 404), answer[:200])
                self.assertNotIn(b"root:", answer)
                self.assertNotIn("太郎".encode(), answer)

    def test_names_never_reach_html(self):
        """The pages are fixed files: names come only in the JSON, put in by textContent."""
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        for path in ["/", "/overlay"]:
            with self.subTest(path=path):
                _, headers, body = server.request("GET", path)
                self.assertNotIn(b"onerror", body)
                self.assertNotIn(b"<script>", body)  # no inline script: all of it in files
                policy = headers["content-security-policy"]
                self.assertIn("script-src 'self'", policy)
                self.assertNotIn("unsafe", policy)
        for page in ["/live.js", "/app.js"]:
            _, _, script = server.request("GET", page)
            for sink in [b"innerHTML", b"outerHTML", b"insertAdjacentHTML", b"document.write"]:
                self.assertNotIn(sink, script)
        _, _, body = server.request("GET", "/standings.json")
        self.assertIn(b'"name":"<img src=x onerror=alert(1)>"', body)

    def test_oversized_requests_are_refused(self):
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        big_line = b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 9000 + b"\r\n\r\n"
        self.assertEqual(status_of(server.raw(big_line)), 431)
        many_lines = (b"GET / HTTP/1.1\r\nHost: x\r\n" +
                      b"".join(b"X-%d: %s\r\n" % (i, b"a" * 1000) for i in range(40)) + b"\r\n")
        self.assertEqual(status_of(server.raw(many_lines)), 431)
        big_target = b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\nHost: x\r\n\r\n"
        self.assertEqual(status_of(server.raw(big_target)), 414)
        self.assertEqual(server.request("GET", "/")[0], 200)

    def test_framing_that_is_not_one_request_gets_one_answer_and_a_close(self):
        """Whatever could make a body into a second request, or is no request: one refusal, then
        the connection ends, and nothing sent after it is answered."""
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        after = b"GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n"
        cases = [
            (b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 44\r\n\r\n", 400),
            (b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n", 400),
            (b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0, 44\r\n\r\n", 400),
            (b"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding : chunked\r\n\r\n", 400),
            (b"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
             b"Content-Length: 3\r\n\r\n", 400),
            (b"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 413),
            (b"GET / HTTP/1.1\r\nHost: x\r\nX-A: a\rb\r\n\r\n", 400),
            (b"GET / HTTP/1.1\rHost: x\r\n\r\n", 400),
            (b"GET / HTTP/1.1\r\nHost: x\r\nX-A: a\0b\r\n\r\n", 400),
            (b"GET / HTTP/9.9\r\nHost: x\r\n\r\n", 400),
            (b"GET  / HTTP/1.1\r\nHost: x\r\n\r\n", 400),
            (b"BREW / HTTP/1.1\r\nHost: x\r\n\r\n", 405),
            (b"BREW /nothing HTTP/1.1\r\nHost: x\r\n\r\n", 405),
            (b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 400),  # TLS
        ]
        for request, expected in cases:
            with self.subTest(request=request):
                answer, closed = self.exchange(server, request + after)
                self.assertEqual(status_of(answer), expected, answer[:200])
                self.assertEqual(answer.count(b"HTTP/1.1 "), 1)
                self.assertIn(b"\r\nConnection: close\r\n", answer)
                self.assertTrue(closed)
        # Still serving.
        self.assertEqual(server.request("GET", "/")[0], 200)

    def exchange(self, server, data, source=HOST):
        """Sends data, reads until the server closes: (all it sent, whether it closed)."""
        with socket.create_connection((HOST, server.port), timeout=PATIENCE,
                                      source_address=(source, 0)) as s:
            s.sendall(data)
            answer = b""
            try:
                while chunk := s.recv(65536):
                    answer += chunk
            except socket.timeout:
                return answer, False
            except ConnectionResetError:
                pass
            return answer, True

    def test_range_is_ignored(self):
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        for path in ["/", "/standings.json"]:
            for asked in ["bytes=-1", "bytes=0-0", "bytes=5-", "bytes=0-1,3-4", "nonsense"]:
                with self.subTest(path=path, range=asked):
                    _, whole_headers, whole = server.request("GET", path)
                    status, headers, body = server.request("GET", path, {"Range": asked})
                    self.assertEqual((status, body), (200, whole))
                    self.assertEqual(headers["etag"], whole_headers["etag"])
                    self.assertNotIn("content-range", headers)

    def test_one_address_holds_64_connections_at_most(self):
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        held = [socket.create_connection((HOST, server.port), source_address=(HOST, 0))
                for _ in range(64)]
        try:
            # Served on one of its own: each holds a connection.
            held[0].settimeout(PATIENCE)
            held[0].sendall(b"GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertEqual(status_of(held[0].recv(65536)), 200)
            # The 65th is closed at once, with nothing read; another address is served meanwhile.
            start = time.monotonic()
            answer, closed = self.exchange(server, b"GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertEqual((answer, closed), (b"", True))
            self.assertLess(time.monotonic() - start, PATIENCE)
            other = http.client.HTTPConnection(HOST, server.port, timeout=PATIENCE,
                                               source_address=("127.0.0.2", 0))
            other.request("GET", "/standings.json")
            self.assertEqual(other.getresponse().status, 200)
            other.close()
            # One closed, one more may come.
            held.pop().close()
            deadline = time.monotonic() + PATIENCE
            while True:
                answer, _ = self.exchange(server, b"GET /app.js HTTP/1.1\r\nHost: x\r\n"
                                          b"Connection: close\r\n\r\n")
                if status_of(answer) == 200 or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            self.assertEqual(status_of(answer), 200)
        finally:
            for s in held:
                s.close()

    def test_a_header_without_end_is_cut_off(self):
        """Lines each under the library's limit, but more of them than a request may hold."""
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        with socket.create_connection((HOST, server.port), timeout=PATIENCE) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
            line = b"X-More: " + b"a" * 1000 + b"\r\n"
            sent = 0
            try:
                while sent < 64 << 20:  # never reached: the server closes first
                    s.sendall(line)
                    sent += len(line)
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.assertLess(sent, 16 << 20)
        self.assertEqual(server.request("GET", "/")[0], 200)

    def test_a_request_sent_a_byte_at_a_time_is_cut_off(self):
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        with socket.create_connection((HOST, server.port), timeout=PATIENCE) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
            start = time.monotonic()
            try:
                while time.monotonic() - start < 3 * PATIENCE:
                    s.sendall(b"X")
                    time.sleep(1)
                self.fail("still open")
            except (BrokenPipeError, ConnectionResetError):
                pass

    def test_silent_clients_do_not_stop_others(self):
        a = self.write("a.txt", PLAYS)
        server = self.serve([a])
        # From several addresses, under the limit of each: every one is closed after the idle
        # time, and the others are served meanwhile.
        silent = [socket.create_connection((HOST, server.port),
                                           source_address=(f"127.0.0.{3 + k % 5}", 0))
                  for k in range(300)]
        try:
            status, _, body = server.request("GET", "/standings.json")
            self.assertEqual(status, 200)
            self.assertEqual(body, self.standings([a]))
            for s in silent[:10]:
                s.settimeout(PATIENCE)
                self.assertEqual(s.recv(1), b"")  # closed by the server
        finally:
            for s in silent:
                s.close()

    # ---- the command line

    def one_line_failure(self, *args):
        proc = subprocess.run([*WEB, *args], capture_output=True, timeout=PATIENCE)
        self.assertEqual(proc.returncode, 2, proc.stderr)
        self.assertEqual(proc.stdout, b"")
        return proc.stderr.decode()

    def test_a_taken_port_ends_with_one_line(self):
        a = self.write("a.txt", PLAYS)
        with socket.socket() as holder:
            holder.bind((HOST, 0))
            holder.listen()
            port = holder.getsockname()[1]
            err = self.one_line_failure("--listen", f"{HOST}:{port}", a)
            self.assertEqual(err, f"quelmar-web: cannot listen on {HOST}:{port}: the port is "
                             "taken (another program listens on it)\n")
        # Nor does a second server share the port of the first.
        first = self.serve([a])
        err = self.one_line_failure("--listen", f"{HOST}:{first.port}", a)
        self.assertIn("the port is taken", err)
        self.assertEqual(first.request("GET", "/")[0], 200)

    def test_a_range_takes_its_first_free_port(self):
        """Ports a second process holds are passed over; a range all taken ends with one line."""
        a = self.write("a.txt", PLAYS)
        holder = subprocess.Popen([sys.executable, "-c", HOLD_PORTS, HOST, "2"],
                                  stdout=subprocess.PIPE)
        try:
            ports = [int(p) for p in holder.stdout.readline().split()]
            self.assertEqual(len(ports), 2)
            first, second = ports
            err = self.one_line_failure("--listen", f"{HOST}:{first}-{first}", a)
            self.assertIn("the port is taken", err)
            if second == first + 1:
                err = self.one_line_failure("--listen", f"{HOST}:{first}-{second}", a)
                self.assertEqual(err, f"quelmar-web: cannot listen on {HOST}:{first}-{second}: "
                                 "every port of the range is taken (other programs listen on "
                                 "them)\n")
            # The serving line names the port taken, which answers.
            server = Server([a], listen=f"{HOST}:{first}-{min(first + 20, 65535)}")
            self.addCleanup(server.stop)
            self.assertNotEqual(server.port, first)
            self.assertGreater(server.port, first)
            self.assertEqual(server.request("GET", "/")[0], 200)
        finally:
            holder.kill()
            holder.wait()
            holder.stdout.close()

    def test_addresses_not_this_machines_end_with_one_line(self):
        a = self.write("a.txt", PLAYS)
        for address in ["192.0.2.1:8080", "[2001:db8::1]:8080"]:
            with self.subTest(address=address):
                err = self.one_line_failure("--listen", address, a)
                self.assertRegex(err, r"^quelmar-web: cannot listen on .*: .* is not an address "
                                 r"of this machine\n$")

    def test_listen_that_does_not_parse(self):
        a = self.write("a.txt", PLAYS)
        for address in ["nonsense", "example.com:80", "127.0.0.1", "127.0.0.1:99999",
                        "127.0.0.1:0-10", "127.0.0.1:90-80", "127.0.0.1:80-", "127.0.0.1:8-9-10",
                        "127.0.0.1:80-99999",
                        "127.0.0.1:-1", "1.2.3:80", "256.0.0.1:80", "[zz]:80", "::1:80", ":80"]:
            with self.subTest(address=address):
                err = self.one_line_failure("--listen", address, a)
                self.assertRegex(err, r"^quelmar-web: --listen: .*\nTry 'quelmar-web --help'")

    def test_help_and_version(self):
        proc = subprocess.run([*WEB, "--version"], capture_output=True)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertRegex(proc.stdout.decode(), r"^quelmar-web \d+\.\d+\.\d+\.\d+\n$")
        proc = subprocess.run([*WEB, "--help"], capture_output=True)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        for option in ["--listen", "--ties", "--entries"]:
            self.assertIn(option, proc.stdout.decode())
        self.assertIn("FILE", self.one_line_failure())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + TESTS, verbosity=2)
