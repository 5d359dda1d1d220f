#!/usr/bin/env python3
"""The organiser's desk of quelmar-web (--desk) over HTTP, on real files: its refusals, each with
nothing written; its actions reaching the standings; the journal's faults; two desks at once.

Usage: desk_test.py QUELMAR_WEB QUELMAR_STANDINGS MAKE_RESULT_LINE [TEST...] [-- EMULATOR...]
"""

import hashlib
import http.client
import json
import os
import re
import shutil
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_test as h  # noqa: E402  (the same arguments: the programs, the tests, the emulator)

WINDOWS = bool(h.EMULATOR)


class Desk(h.Server):
    """quelmar-web --desk, with the key it printed."""

    def __init__(self, files):
        super().__init__(files, "--desk")
        # Printed with the "serving" line, and flushed with it: in the pipe's buffer already.
        line = self.proc.stdout.readline().decode()
        match = re.match(r"desk: http://([^/]+):(\d+)/desk#([0-9a-f]{64})$", line.strip())
        if not match:
            raise AssertionError(f"no desk line in {line!r}: {self.stop()!r}")
        assert int(match.group(2)) == self.port
        self.token = match.group(3)

    def api(self, method, route, body=None, token=True, headers=None, raw=None):
        head = {"Authorization": f"Bearer {self.token}"} if token else {}
        data = raw
        if body is not None:
            data = json.dumps(body).encode()
            head["Content-Type"] = "application/json"
        head.update(headers or {})
        conn = http.client.HTTPConnection(h.HOST, self.port, timeout=h.PATIENCE)
        try:
            conn.request(method, "/desk/api/" + route, body=data, headers=head)
            res = conn.getresponse()
            text = res.read()
            headers = {k.lower(): v for k, v in res.getheaders()}
            try:
                answer = json.loads(text)
            except ValueError:
                answer = text
            return res.status, headers, answer
        finally:
            conn.close()

    def entries(self):
        status, _, answer = self.api("GET", "entries")
        assert status == 200, answer
        return answer

    def wait_for(self, check, what):
        until = time.monotonic() + h.PATIENCE
        while time.monotonic() < until:
            answer = self.entries()
            if check(answer):
                return answer
            time.sleep(0.05)
        raise AssertionError(f"never came: {what}")


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class DeskTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quelmar-desk-")
        self.result = os.path.join(self.dir, "station1.txt")
        self.journal = os.path.join(self.dir, "station1.journal")
        with open(self.result, "wb") as f:
            for name, plays in h.PLAYS[:3]:
                f.write(h.result_line(name, plays))

    def tearDown(self):
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.dir, ignore_errors=True)

    def desk(self):
        desk = Desk([self.result])

        def stop():
            err = desk.stop()
            self.assertNotIn("Sanitizer", err)

        self.addCleanup(stop)
        return desk

    def journal_lines(self):
        if not os.path.exists(self.journal):
            return []
        with open(self.journal, "rb") as f:
            return f.read().splitlines()

    def test_refusals_each_write_nothing(self):
        desk = self.desk()
        entry = desk.entries()["entries"][0]
        before = sha(self.result)
        form = {"Content-Type": "application/x-www-form-urlencoded",
                "Origin": "http://evil.example"}
        verify = {"action": "verify", "entry": entry["id"]}
        cases = [
            ("no token", "GET", "entries", None, False, {}, None, 403),
            ("a wrong token", "GET", "entries", None, False,
             {"Authorization": "Bearer " + "0" * 64}, None, 403),
            ("the token cut short", "GET", "entries", None, False,
             {"Authorization": "Bearer " + desk.token[:-1]}, None, 403),
            ("the token in a query", "GET", "entries?token=" + desk.token, None, False, {},
             None, 403),
            ("the token in a cookie", "POST", "actions", verify, False,
             {"Cookie": "token=" + desk.token}, None, 403),
            ("a cross-origin form", "POST", "actions", None, False, form,
             urllib.parse.urlencode(verify).encode(), 403),
            ("a cross-origin request with the token", "POST", "actions", verify, True,
             {"Origin": "http://evil.example"}, None, 403),
            ("a form with the token", "POST", "actions", None, True,
             {"Content-Type": "application/x-www-form-urlencoded"},
             urllib.parse.urlencode(verify).encode(), 415),
            ("a body of 16 KiB + 1", "POST", "actions", None, True,
             {"Content-Type": "application/json"}, b" " * (16 * 1024 + 1), 413),
            ("broken JSON", "POST", "actions", None, True, {"Content-Type": "application/json"},
             b'{"action": "verify", ', 400),
            ("an unknown field", "POST", "actions", {**verify, "extra": 1}, True, {}, None, 400),
            ("a field another action takes", "POST", "actions",
             {**verify, "name": "x"}, True, {}, None, 400),
            ("a name with a control character", "POST", "actions",
             {"action": "correct", "entry": entry["id"], "name": "a\x07b"}, True, {}, None, 400),
            ("a name outside code page 932", "POST", "actions",
             {"action": "correct", "entry": entry["id"], "name": "한국"}, True, {}, None, 400),
            ("a name over 255 bytes", "POST", "actions",
             {"action": "correct", "entry": entry["id"], "name": "あ" * 128}, True, {}, None,
             400),
            ("a withdrawal without a reason", "POST", "actions",
             {"action": "withdraw", "entry": entry["id"], "reason": "  "}, True, {}, None, 400),
            ("a song outside the table", "POST", "actions",
             {"action": "correct", "entry": entry["id"], "slots": [{"slot": 1, "song": 62}]},
             True, {}, None, 400),
            ("an unknown entry", "POST", "actions",
             {"action": "verify", "entry": "station1.txt:1:0:" + "0" * 16}, True, {}, None, 404),
            ("an unknown line", "POST", "actions",
             {"action": "verify", "entry": f"{self.result}:99:0:" + "0" * 16}, True, {}, None,
             404),
            ("an unknown record", "POST", "actions",
             {"action": "undo", "record": "0123456789abcdef", "reason": "x"}, True, {}, None,
             404),
            ("a line changed since", "POST", "actions",
             {"action": "verify", "entry": entry["id"][:-16] + "0" * 16}, True, {}, None, 409),
            ("an unknown route", "GET", "nothing", None, True, {}, None, 404),
            ("a GET of actions", "GET", "actions", None, True, {}, None, 405),
        ]
        for what, method, route, body, token, headers, raw, status in cases:
            with self.subTest(what):
                got, head, answer = desk.api(method, route, body, token, headers, raw)
                self.assertEqual(got, status, answer)
                self.assertNotIn("access-control-allow-origin", head)
                self.assertNotIn("set-cookie", head)
                if status != 413:
                    self.assertEqual(head.get("cache-control"), "no-store")
                if status in (400, 403, 404, 409):
                    self.assertTrue(re.search(r"[\u3040-\u30ff\u4e00-\u9fff]", answer["error"]),
                                    answer)
                self.assertFalse(os.path.exists(self.journal), what)
                self.assertEqual(sha(self.result), before, what)

    def test_a_line_edited_under_the_desk_is_409(self):
        desk = self.desk()
        entry = desk.entries()["entries"][0]
        with open(self.result, "wb") as f:  # an editor saving the file over: line 1 differs
            for name, plays in [("Bob", h.PLAYS[0][1])] + h.PLAYS[1:3]:
                f.write(h.result_line(name, plays))
        desk.wait_for(lambda a: a["entries"][0]["name"] == "Bob", "the file read again")
        status, _, answer = desk.api("POST", "actions", {"action": "verify", "entry": entry["id"]})
        self.assertEqual(status, 409, answer)
        self.assertFalse(os.path.exists(self.journal))

    def test_without_desk_nothing_of_it_is_there(self):
        server = h.Server([self.result])
        self.addCleanup(server.stop)
        for path in ("/desk", "/desk.js", "/desk/api/entries"):
            with self.subTest(path):
                self.assertEqual(server.request("GET", path)[0], 404)
        self.assertEqual(server.request("GET", "/standings.json")[0], 200)

    def test_the_page_is_served_without_the_key_and_holds_no_data(self):
        desk = self.desk()
        status, head, body = desk.request("GET", "/desk")
        self.assertEqual(status, 200)
        self.assertIn("script-src 'self'", head["content-security-policy"])
        self.assertNotIn(desk.token.encode(), body)

    def test_preview_is_the_sheets_arithmetic(self):
        desk = self.desk()
        entry = desk.entries()["entries"][0]
        status, _, preview = desk.api("POST", "preview", {
            "entry": entry["id"], "name": "花子",
            "slots": [{"slot": 2, "song": 9, "score": 12345}, {"slot": 3, "score": 1}]})
        self.assertEqual(status, 200, preview)
        # The same sheet made by the score logic, read back by quelmar-standings.
        plays = [h.PLAYS[0][1][0], (9, 12345), (h.PLAYS[0][1][2][0], 1)]
        sheet = os.path.join(self.dir, "sheet.txt")
        with open(sheet, "wb") as f:
            f.write(h.result_line("花子", plays))
        row = json.loads(h.subprocess.run([*h.STANDINGS, "--format", "json", sheet], check=True,
                                          capture_output=True).stdout)["standings"][0]
        self.assertEqual(preview["total"], row["total"])
        self.assertEqual([s["percent"] for s in preview["slots"]],
                         [s["percent"] for s in row["slots"]])
        self.assertEqual(preview["name"], "花子")
        self.assertFalse(os.path.exists(self.journal))

    def test_actions_land_in_the_journal_whole_and_reach_the_standings(self):
        desk = self.desk()
        before = sha(self.result)
        first, second = desk.entries()["entries"][:2]
        acts = [
            {"action": "correct", "entry": first["id"], "name": "太郎丸",
             "slots": [{"slot": 1, "score": 1}], "reason": "読み違い", "who": "受付"},
            {"action": "withdraw", "entry": second["id"], "reason": "棄権", "who": "受付"},
            {"action": "verify", "entry": first["id"], "who": "受付"},
        ]
        records = []
        for act in acts:
            status, _, answer = desk.api("POST", "actions", act)
            self.assertEqual(status, 200, answer)
            records.append(answer["record"])
        status, _, answer = desk.api("POST", "actions", {"action": "undo",
                                                         "record": records[1]["id"],
                                                         "reason": "戻す"})
        self.assertEqual(status, 200, answer)
        written = [json.loads(line) for line in self.journal_lines()]
        self.assertEqual([r["id"] for r in written], [r["id"] for r in records] + [answer["record"]["id"]])
        self.assertEqual(written[0]["hash"], first["hash"])
        self.assertEqual(written[0]["file"], "station1.txt")
        self.assertEqual(sha(self.result), before)
        got = desk.wait_for(lambda a: a["entries"][0]["name"] == "太郎丸"
                            and a["entries"][0]["verified"], "the correction")
        self.assertEqual(got["entries"][1]["state"], "standing")  # withdrawn, then undone
        standings = json.loads(desk.request("GET", "/standings.json")[2])
        self.assertIn("太郎丸", [row["name"] for row in standings["standings"]])

    def test_history_of_a_name(self):
        desk = self.desk()
        status, _, answer = desk.api("GET", "history?name=" + urllib.parse.quote(h.EVIL_NAME))
        self.assertEqual(status, 200, answer)
        self.assertEqual([e["name"] for e in answer["entries"]], [h.EVIL_NAME])
        self.assertEqual(answer["entries"][0]["where"], self.result + ":2")
        status, _, answer = desk.api("GET", "history")
        self.assertEqual(status, 400, answer)

    def test_journal_faults_are_told_and_write_nothing(self):
        desk = self.desk()
        entry = desk.entries()["entries"][0]
        verify = {"action": "verify", "entry": entry["id"]}
        faults = []
        if not WINDOWS:
            faults.append(("a journal on a full disk", lambda: os.symlink("/dev/full", self.journal),
                           lambda: os.unlink(self.journal)))
            if os.geteuid() != 0:
                faults.append(("a read-only folder", lambda: os.chmod(self.dir, 0o555),
                               lambda: os.chmod(self.dir, 0o755)))
        for what, make, undo in faults:
            with self.subTest(what):
                make()
                try:
                    status, _, answer = desk.api("POST", "actions", verify)
                    self.assertEqual(status, 503, answer)
                    self.assertIn("何も書き込まれていません", answer["error"])
                finally:
                    undo()
                self.assertFalse(os.path.lexists(self.journal))
        # The folder removed: the entries are still known, the journal cannot be made.
        moved = self.dir + "-gone"
        os.rename(self.dir, moved)
        try:
            status, _, answer = desk.api("POST", "actions", verify)
            self.assertIn(status, (409, 503), answer)
        finally:
            os.rename(moved, self.dir)
        self.assertFalse(os.path.exists(self.journal))

    def test_two_desks_at_once_both_land(self):
        desk = self.desk()
        entries = desk.entries()["entries"]
        answers = []

        def act(entry, n):
            for i in range(n):
                answers.append(desk.api("POST", "actions", {"action": "verify",
                                                            "entry": entry["id"],
                                                            "who": f"{entry['line']}-{i}"}))

        threads = [threading.Thread(target=act, args=(e, 10)) for e in entries[:2]]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual([a[0] for a in answers], [200] * 20)
        lines = [json.loads(line) for line in self.journal_lines()]
        self.assertEqual(sorted(r["who"] for r in lines),
                         sorted(f"{e['line']}-{i}" for e in entries[:2] for i in range(10)))
        for entry in entries[:2]:  # each desk's own in its order
            mine = [r["who"] for r in lines if r["line"] == entry["line"]]
            self.assertEqual(mine, [f"{entry['line']}-{i}" for i in range(10)])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *h.TESTS])
