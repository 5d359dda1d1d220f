#!/usr/bin/env python3
"""quelmar-standings.exe run as a process under Wine, on real files: what its Windows form does
itself (UTF-16 names from the command line, the console's UTF-8, CreateFileW's sharing, -o by
ReplaceFileW and MoveFileExW, the workbook made in a temporary folder of its own), its output
read back by Python's json and csv readers and by openpyxl.

usage: windows_command_test.py STANDINGS_EXE SHEET_LINES_EXE -- EMULATOR... PREFIX
"""

import csv
import glob
import hashlib
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

import openpyxl

STANDINGS = LINES = PREFIX = None
EMULATOR = []


def run(program, args, cwd, stdin=b"", timeout=60):
    return subprocess.run(EMULATOR + [program] + args, cwd=cwd, input=stdin,
                          capture_output=True, timeout=timeout)


def sheet_lines(*entries):
    """Result lines by the score logic: (name, (song, score) x 3) each."""
    request = "".join(name + "".join(f"\t{song}\t{score}" for song, score in plays) + "\n"
                      for name, plays in entries)
    r = subprocess.run(EMULATOR + [LINES], input=request.encode(), capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout


HANAKO = ("花子", [(0, 30000), (1, 40000), (2, 50000)])
TARO = ("Taro", [(3, 100), (4, 200), (5, 300)])


class StandingsExe(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="standings-win-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.dir]))

    def path(self, name):
        return os.path.join(self.dir, name)

    def spit(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def slurp(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def standings(self, *args, stdin=b""):
        return run(STANDINGS, list(args), self.dir, stdin)

    def test_version_help_and_usage_errors(self):
        r = self.standings("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"^quelmar-standings \d+\.\d+\.\d+\.\d+\n$")
        help_text = self.standings("--help").stdout.decode()
        for option in ("--format", "--encoding", "--ties", "--entries", "--song", "--by-song",
                       "--output", "--threads"):
            self.assertIn(option, help_text)
        self.assertNotIn("\r\n", help_text)  # bytes as written, no CR LF from the C library
        self.assertIn("xlsx", help_text)
        self.assertNotIn("has no xlsx", help_text)
        self.spit("good.txt", sheet_lines(TARO))
        for args in (["--format", "xml"], ["--bogus"], ["--threads", "0"],
                     ["--format", "xlsx", "--encoding", "cp932"]):
            with self.subTest(args=args):
                r = self.standings(*args, "good.txt")
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertTrue(r.stderr.startswith(b"quelmar-standings: "), r.stderr)

    def test_unicode_file_names_and_names_in_json(self):
        # A file name outside every ANSI code page reaches the program whole (UTF-16 command
        # line), is opened (CreateFileW) and is shown in UTF-8.
        name = "会場①_ß.txt"
        self.spit(name, sheet_lines(HANAKO, TARO))
        r = self.standings("--format", "json", name)
        self.assertEqual(r.returncode, 0, r.stderr)
        j = json.loads(r.stdout.decode("utf-8"))
        self.assertEqual([e["name"] for e in j["standings"]], ["花子", "Taro"])
        self.assertEqual(j["standings"][0]["file"], name)
        text = self.standings(name)
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertIn("花子", text.stdout.decode("utf-8"))

    def test_problems_missing_files_and_standard_input(self):
        self.spit("mixed.txt", sheet_lines(TARO) + b"garbage\n")
        r = self.standings("mixed.txt")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"mixed.txt:2: skipped: ", r.stderr)
        self.assertIn(b"Taro", r.stdout)

        r = self.standings("no-such-file.txt")
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stderr.startswith(b"quelmar-standings: no-such-file.txt: "), r.stderr)
        self.assertEqual(r.stderr.count(b"\n"), 1)

        os.mkdir(self.path("folder"))
        r = self.standings("folder")
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"folder: is a folder", r.stderr)

        # Longer than the piece the command reads at a time (16 MiB): read by several ReadFile
        # calls, the overlong line counted once and the line after it read whole.
        self.spit("long.txt", b"x" * (17 << 20) + b"\n" + sheet_lines(TARO))
        r = self.standings("--format", "json", "long.txt")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr[:500])
        self.assertIn(b"long.txt:1: skipped: ", r.stderr)
        self.assertEqual(json.loads(r.stdout)["standings"][0]["name"], "Taro")

        # "-" from a pipe, to its end.
        r = self.standings("--format", "json", "-", stdin=sheet_lines(HANAKO))
        self.assertEqual(r.returncode, 0, r.stderr)
        j = json.loads(r.stdout)
        self.assertEqual(j["standings"][0]["where"], "(standard input):1")

    def test_csv_read_back_in_both_encodings(self):
        self.spit("a.txt", sheet_lines(HANAKO, TARO))
        for encoding, codec in (("utf-8", "utf-8-sig"), ("cp932", "cp932")):
            with self.subTest(encoding=encoding):
                r = self.standings("--format", "csv", "--encoding", encoding, "a.txt")
                self.assertEqual(r.returncode, 0, r.stderr)
                rows = list(csv.DictReader(io.StringIO(r.stdout.decode(codec), newline="")))
                self.assertEqual([row["name"] for row in rows], ["花子", "Taro"])
                self.assertEqual(rows[0]["rank"], "1")

    def test_output_file_replaced_whole_and_never_over_an_input(self):
        self.spit("a.txt", sheet_lines(TARO))
        self.spit("b.txt", sheet_lines(HANAKO))
        # Made (MoveFileExW), then replaced (ReplaceFileW), with no temporary file left.
        for inputs, names in ((["a.txt"], ["Taro"]), (["a.txt", "b.txt"], ["花子", "Taro"])):
            r = self.standings("--format", "json", "-o", "out.json", *inputs)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, b"")
            j = json.loads(self.slurp("out.json"))
            self.assertEqual([e["name"] for e in j["standings"]], names)
            self.assertEqual(sorted(os.listdir(self.dir)), ["a.txt", "b.txt", "out.json"])

        before = self.slurp("out.json")
        # A failure leaves the file as it was: an input that cannot be read, a folder, no folder.
        for args in (["-o", "out.json", "missing.txt"], ["-o", "no/such/folder.json", "a.txt"]):
            with self.subTest(args=args):
                r = self.standings(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
        os.mkdir(self.path("sub"))
        r = self.standings("-o", "sub", "a.txt")
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"sub: is a folder", r.stderr)
        self.assertEqual(self.slurp("out.json"), before)

        # An input named as the output, by another spelling too, is never written over.
        for output in ("a.txt", "A.TXT", os.path.join(".", "a.txt")):
            with self.subTest(output=output):
                r = self.standings("-o", output, "a.txt")
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"the output would replace the input file a.txt", r.stderr)
                self.assertEqual(self.slurp("a.txt"), sheet_lines(TARO))

        # A device is written into, not replaced.
        r = self.standings("-o", "NUL", "a.txt")
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_the_journal_beside_a_file_under_a_unicode_name(self):
        # 会場①.journal beside 会場①.txt, found by its UTF-8 name, read, and shown in --history.
        name = "会場①.txt"
        lines = sheet_lines(HANAKO, TARO)
        self.spit(name, lines)
        taro = lines.split(b"\n")[1]
        record = {"id": "w1", "time": "2026-03-14T15:09:26+09:00", "action": "withdraw",
                  "file": name, "line": 2, "hash": hashlib.sha256(taro).hexdigest(),
                  "reason": "棄権", "who": "desk"}
        self.spit("会場①.journal", (json.dumps(record, ensure_ascii=False) + "\n").encode())
        r = self.standings("--format", "json", name)
        self.assertEqual(r.returncode, 0, r.stderr)
        j = json.loads(r.stdout)
        self.assertEqual([e["name"] for e in j["standings"]], ["花子"])
        self.assertEqual(j["withdrawn"][0]["reason"], "棄権")
        r = self.standings(name, "--history")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("会場①.journal:1".encode(), r.stdout)
        self.assertEqual(self.slurp(name), lines)
    def test_workbook_holds_what_the_csv_holds_typed(self):
        # The workbook is made in a folder of its own in the user's temporary folder, by names
        # relative to it; -o is the user's name, relative to the folder the command started in.
        self.spit("会場.txt", sheet_lines(HANAKO, TARO, ("Ｚ", [(0, 1), (3, 2), (6, 3)])))
        cases = (("順位表.xlsx", [], {"Standings": []}),
                 ("songs.xlsx", ["--song", "0", "--song", "3"],
                  {"Standings": [], "0 Hello, 月曜日": ["--song", "0"],
                   "3 ねこ舌Dancer": ["--song", "3"]}))
        for output, options, sheets in cases:
            with self.subTest(output=output):
                r = self.standings("--format", "xlsx", *options, "-o", output, "会場.txt")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout + r.stderr, b"")
                book = openpyxl.load_workbook(self.path(output))
                self.assertEqual(book.sheetnames, list(sheets))
                for title, board in sheets.items():
                    sheet = book[title]
                    self.assertEqual(sheet.freeze_panes, "A2")
                    r = self.standings("--format", "csv", *board, "会場.txt")
                    expected = list(csv.reader(io.StringIO(r.stdout.decode("utf-8-sig"),
                                                           newline="")))
                    rows = [[self.shown(c) for c in row] for row in sheet.iter_rows()]
                    # The workbook's headers are the board's Japanese ones, the CSV's its keys.
                    self.assertEqual(len(rows[0]), len(expected[0]))
                    self.assertEqual(rows[1:], expected[1:])
                    self.assertIsInstance(sheet["A2"].value, int)  # typed, not text
        self.assertEqual(sorted(os.listdir(self.dir)), ["songs.xlsx", "会場.txt", "順位表.xlsx"])
        self.assertEqual(self.scratch_folders(), [])

        # A temporary folder whose name the ANSI code page cannot hold (a user's name in Japanese
        # on a Western system): libxlsxwriter, opening by narrow names, is given none of it.
        temporary = self.path("一時")
        os.mkdir(temporary)
        shown = "Z:" + temporary.replace("/", "\\")
        exe = "Z:" + STANDINGS.replace("/", "\\")
        r = run("cmd", ["/c", f"set TMP={shown}&& set TEMP={shown}&& {exe} --format xlsx "
                              "-o 一時.xlsx 会場.txt"], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(openpyxl.load_workbook(self.path("一時.xlsx")).sheetnames, ["Standings"])
        self.assertEqual(os.listdir(temporary), [])

        # A workbook that cannot be written leaves nothing: no output, no folder in the temporary
        # one.
        r = self.standings("--format", "xlsx", "-o", "no/such/folder.xlsx", "会場.txt")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
        self.assertEqual(self.scratch_folders(), [])

    @staticmethod
    def shown(cell):
        """A cell as the CSV writes it: numbers by the cell's format's decimals."""
        if isinstance(cell.value, float):
            decimals = len(cell.number_format.partition(".")[2])
            return f"{cell.value:.{decimals}f}"
        return str(cell.value)

    @staticmethod
    def scratch_folders():
        return glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "**", "quelmar-xlsx-*"),
                         recursive=True)

    def test_a_file_the_score_sheet_holds_open_is_read(self):
        # The score sheet keeps its file open for appending and lets others only read it: the
        # command's read-only open, sharing writes, still opens it.
        self.spit("held.txt", sheet_lines(HANAKO))
        holder = subprocess.Popen(EMULATOR + [LINES, "--hold", "held.txt"], cwd=self.dir,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline(), b"held\n")
            r = self.standings("--format", "json", "held.txt")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(json.loads(r.stdout)["standings"][0]["name"], "花子")
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()


if __name__ == "__main__":
    separator = sys.argv.index("--")
    STANDINGS, LINES = sys.argv[1:separator]
    EMULATOR = sys.argv[separator + 1:]
    PREFIX = EMULATOR[-1]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
