#!/usr/bin/env python3
"""What is news and which entry is the newest on the web page, by the table that the board's test
runs too (tests/common/newest_cases.json): quelmar-web on real files, each step done to one file,
then /standings.json asked until it is what quelmar-standings writes for the files now; its
Quelmar-Newest header then names the newest. The page shows no news but the newest, so the news of
a step is checked by the newest's name.

Usage: newest_test.py QUELMAR_WEB QUELMAR_STANDINGS MAKE_RESULT_LINE [-- EMULATOR...]
(the programs and the emulator as http_test.py takes them, whose server it starts).
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from http_test import PATIENCE, STANDINGS, Server, result_line

CASES_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common",
                          "newest_cases.json")


def line_bytes(text):
    """'Name N': the sheet's line of Name with N points in songs 0, 1 and 2; other text as it is."""
    match = re.fullmatch(r"(.*) (\d+)", text)
    if not match:
        return text.encode() + b"\n"
    points = int(match.group(2))
    return result_line(match.group(1), [(0, points), (1, points), (2, points)])


def file_bytes(lines):
    return b"".join(line_bytes(line) for line in lines)


def do(step, path):
    """Does the step to the file at path, as the table says."""
    what = step["do"]
    data = file_bytes(step.get("lines", []))
    if what == "append":
        with open(path, "ab") as f:
            f.write(data)
    elif what == "replace":
        with open(path + ".new", "wb") as f:
            f.write(data)
        os.replace(path + ".new", path)
    elif what == "cut":
        with open(path, "rb") as f:
            lines = f.read().split(b"\n")
        os.truncate(path, sum(len(line) + 1 for line in lines[:step["keep"]]))
    elif what == "correct":
        if os.path.getsize(path) != len(data):
            raise AssertionError("a correction in place must keep the file's size")
        with open(path, "r+b") as f:
            f.write(data)
    else:
        raise AssertionError(f"no such step: {what}")


class NewestTest(unittest.TestCase):
    def test_the_table(self):
        with open(CASES_FILE, encoding="utf-8") as f:
            cases = json.load(f)["cases"]
        for case in cases:
            with self.subTest(case=case["name"]):
                with tempfile.TemporaryDirectory(prefix="quelmar-newest-") as folder:
                    self.run_case(case, folder)

    def run_case(self, case, folder):
        paths = {f["file"]: os.path.join(folder, f["file"] + ".txt") for f in case["files"]}
        for f in case["files"]:
            if f["lines"] is not None:
                with open(paths[f["file"]], "wb") as out:
                    out.write(file_bytes(f["lines"]))
        files = list(paths.values())
        server = Server(files)
        try:
            status, headers, body = server.request("GET", "/standings.json")
            self.assertEqual((status, body), (200, self.standings(files)))
            self.assertEqual(self.newest(headers, body, paths), (None, None),
                             "the first reading is no news")
            for number, step in enumerate(case["steps"], 1):
                context = f"step {number} ({step['do']} {step['file']})"
                do(step, paths[step["file"]])
                expected = self.standings(files)
                self.assertNotEqual(expected, body, f"{context}: the table's steps change the "
                                    "standings, so that the server is seen to look")
                headers, body = self.wait_for(server, expected, context)
                newest, name = self.newest(headers, body, paths)
                self.assertEqual(newest, step["newest"], context)
                if step["news"]:
                    self.assertEqual(name, step["news"][-1], context)
        finally:
            server.stop()

    def standings(self, files):
        """What quelmar-standings writes for the files there (the page waits for the others)."""
        there = [path for path in files if os.path.exists(path)]
        # (Exit status 1 tells of a line that does not read: the JSON is written all the same.)
        return subprocess.run([*STANDINGS, "--format", "json", *there],
                              capture_output=True).stdout

    def wait_for(self, server, expected, context):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            status, headers, body = server.request("GET", "/standings.json")
            self.assertEqual(status, 200)
            if body == expected:
                return headers, body
            time.sleep(0.05)
        self.fail(f"{context}: the page never showed the files as they are")

    def newest(self, headers, body, paths):
        """The newest as "file:line" of the table, and its name; (None, None) when there is none."""
        pointer = headers.get("quelmar-newest")
        if pointer is None:
            return None, None
        kind, index = pointer.strip("/").split("/")
        row = json.loads(body)[kind][int(index)]
        keys = {path: key for key, path in paths.items()}
        return f"{keys[row['file']]}:{row['line']}", row["name"]


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
