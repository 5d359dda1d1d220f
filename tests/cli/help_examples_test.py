#!/usr/bin/env python3
"""Every example that a program's --help shows, run as it is written, on small real result files.

usage: help_examples_test.py MAKE_RESULT_LINE PROGRAM... [-- EMULATOR...]

Each PROGRAM's --help is read, and the command lines of its example section (the indented lines
after "Example" that start with the program's name) are run in a folder of their own, with each
result file they name (*.txt that is not an output) made by the score logic. What a program's
example must do is the table's, by the program's name: a command's output read back in its
format, a server's page fetched (on loopback and a free port, whatever address the example
gives), a window still open after it started. With an EMULATOR (cmake/wine-run and its prefix)
the programs are Windows ones, run through it.
"""

import csv
import http.client
import io
import json
import os
import re
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

_split = sys.argv.index("--") if "--" in sys.argv else len(sys.argv)
EMULATOR = sys.argv[_split + 1:]
RESULT_LINE = sys.argv[1]
PROGRAMS = sys.argv[2:_split]
PATIENCE = 30.0  # for a start under a sanitizer or Wine
# One contestant per result file, in the order the example names the files.
CONTESTANTS = [("花子", (0, 30000, 1, 40000, 2, 50000)), ("Taro", (3, 100, 4, 200, 5, 300)),
               ("Ｚｅｄ", (6, 1, 7, 2, 8, 3))]


def name_of(program):
    return os.path.splitext(os.path.basename(program))[0]


def examples(program):
    """The example section of PROGRAM's --help: its text, and its command lines as words."""
    r = subprocess.run([*EMULATOR, program, "--help"], capture_output=True, timeout=PATIENCE)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.decode("utf-8").splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith("Example")), len(lines))
    section = lines[start:start + 1]
    for line in lines[start + 1:]:
        if not line[:1].isspace():
            break
        section.append(line)
    commands = [shlex.split(line)[1:] for line in section[1:]
                if line.split()[:1] == [name_of(program)]]
    return "\n".join(section), commands


def options(args, *names):
    """The value given to the first of `names` in args, or None."""
    for i, arg in enumerate(args[:-1]):
        if arg in names:
            return args[i + 1]
    return None


class Example:
    """One example in a folder of its own, its result files made."""

    def __init__(self, program, section, args):
        self.program = program
        self.section = section
        self.args = list(args)
        self.dir = tempfile.mkdtemp(prefix="help-example-")
        output = options(self.args, "-o", "--output")
        inputs = [a for a in self.args if a.endswith(".txt") and a != output]
        assert len(inputs) <= len(CONTESTANTS), inputs
        self.names = []
        for file, (name, plays) in zip(inputs, CONTESTANTS):
            line = subprocess.run([*EMULATOR, RESULT_LINE, name, *map(str, plays)],
                                  capture_output=True, check=True, timeout=PATIENCE).stdout
            with open(self.path(file), "wb") as f:
                f.write(line)
            self.names.append(name)

    def path(self, name):
        return os.path.join(self.dir, name)

    def start(self, args=None, env=None):
        return subprocess.Popen([*EMULATOR, self.program, *(args or self.args)], cwd=self.dir,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
    try:
        return proc.communicate(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.communicate()


class HelpExamples(unittest.TestCase):
    def test_every_example_of_every_program(self):
        for program in PROGRAMS:
            section, commands = examples(program)
            self.assertTrue(commands, f"{name_of(program)} --help shows no example")
            for args in commands:
                with self.subTest(program=name_of(program), example=shlex.join(args)):
                    example = Example(program, section, args)
                    try:
                        RUNS[name_of(program)](self, example)
                    finally:
                        example.close()

    # The table: what each program's examples must do.

    def standings(self, example):
        """A command: its output, to standard output or -o, holds every contestant."""
        r = subprocess.run([*EMULATOR, example.program, *example.args], cwd=example.dir,
                           capture_output=True, timeout=PATIENCE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        output = options(example.args, "-o", "--output")
        data = r.stdout
        if output is not None:
            self.assertEqual(data, b"")
            with open(example.path(output), "rb") as f:
                data = f.read()
        form = options(example.args, "--format") or "text"
        if form == "xlsx":
            with zipfile.ZipFile(io.BytesIO(data)) as book:
                self.assertIn("xl/workbook.xml", book.namelist())
                text = book.read("xl/worksheets/sheet1.xml").decode("utf-8")
            names = set(re.findall(r"<t>([^<]*)</t>", text))
        elif form == "csv":
            rows = list(csv.DictReader(io.StringIO(data.decode("utf-8-sig"), newline="")))
            names = {row["name"] for row in rows}
        elif form == "json":
            names = {e["name"] for e in json.loads(data)["standings"]}
        else:
            text = data.decode("utf-8")
            names = {n for n in example.names if n in text}
        self.assertLessEqual(set(example.names), names)

    def web(self, example):
        """A server: on loopback and a port of the system's choosing (whatever the example
        listens on), its page, its JSON and every address the example names are served."""
        args = list(example.args)
        if "--listen" in args:
            args[args.index("--listen") + 1] = "127.0.0.1:0"
        else:
            args[:0] = ["--listen", "127.0.0.1:0"]
        proc = example.start(args)
        try:
            ready, _, _ = select.select([proc.stdout], [], [], PATIENCE)
            line = proc.stdout.readline().decode() if ready else ""
            match = re.match(r"quelmar-web: serving http://127\.0\.0\.1:(\d+)/", line)
            if not match:
                self.fail(f"{line!r} {stop(proc)!r} {proc.returncode}")

            def get(path):
                # Straight to the server: no proxy of the environment's.
                connection = http.client.HTTPConnection("127.0.0.1", int(match.group(1)),
                                                        timeout=PATIENCE)
                try:
                    connection.request("GET", path)
                    response = connection.getresponse()
                    return response.status, response.read()
                finally:
                    connection.close()

            names = set()
            deadline = time.monotonic() + PATIENCE
            while set(example.names) - names and time.monotonic() < deadline:
                status, body = get("/standings.json")
                self.assertEqual(status, 200)
                names = {e["name"] for e in json.loads(body)["standings"]}
                time.sleep(0.2)
            self.assertEqual(names, set(example.names))
            # The page, and every address the example section names.
            paths = {"/"} | set(re.findall(r"http://[^/\s]+(/[^\s,]*[^\s,.])", example.section))
            for path in paths:
                self.assertEqual(get(path)[0], 200, path)
        finally:
            stop(proc)

    def board(self, example):
        """A window (Qt's offscreen platform, with two screens): still open, and silent, a while
        after it started."""
        runtime = example.path("runtime")  # Qt's, which it wants private
        os.mkdir(runtime, 0o700)
        # Two screens, as a laptop with a projector has.
        screens = example.path("screens.json")
        with open(screens, "w") as f:
            json.dump({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280,
                                    "height": 720},
                                   {"name": "projector", "x": 1280, "y": 0, "width": 1920,
                                    "height": 1080}]}, f)
        proc = example.start(env=dict(os.environ, XDG_RUNTIME_DIR=runtime,
                                      QT_QPA_PLATFORM="offscreen:configfile=" + screens))
        try:
            time.sleep(3)
            if proc.poll() is not None:
                self.fail(stop(proc))
        finally:
            out, err = stop(proc)
        self.assertEqual(err, b"")


RUNS = {
    "quelmar-standings": HelpExamples.standings,
    "quelmar-web": HelpExamples.web,
    "quelmar-board": HelpExamples.board,
}

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
