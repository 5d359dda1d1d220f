#!/usr/bin/env python3
"""The Windows release as a user gets it: the zip read back by Python's zipfile, and the NSIS
installer run silently under Wine: its installed programs run, its shortcuts read back (where
they start and what they run), an upgrade installed over it in place, its language, and its
uninstaller run silently.

usage: windows_release_test.py ZIP INSTALLER VERSION PROGRAM... -- EMULATOR PREFIX
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ZIP = INSTALLER = VERSION = None
PROGRAMS = []
EMULATOR = []
PREFIX = None

# The DLLs every Windows has: nothing else may be needed beside the program.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll", "gdi32.dll",
               "comdlg32.dll", "comctl32.dll", "advapi32.dll", "ole32.dll", "oleaut32.dll",
               "shlwapi.dll", "uxtheme.dll", "ws2_32.dll", "mswsock.dll", "bcrypt.dll", "oleacc.dll"}


def wine(*args, timeout=120, cwd=None, env=None):
    return subprocess.run(EMULATOR + [PREFIX] + list(args), capture_output=True, timeout=timeout,
                          cwd=cwd, env=env)


def read_link(path):
    """A shell link's (.lnk, MS-SHLLINK) target, working folder and arguments, as stored."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x4c\x00\x00\x00", path
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & 0x1:  # an ID list of the target
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & 0x2:  # the target's link info: its local path
        size, header = struct.unpack_from("<II", data, at)
        base = struct.unpack_from("<I", data, at + 16)[0]
        if header >= 0x24:
            end = start = at + struct.unpack_from("<I", data, at + 28)[0]
            while data[end:end + 2] != b"\x00\x00":
                end += 2
            target = data[start:end].decode("utf-16-le")
        else:
            # In the ANSI code page; the tests' paths are ASCII.
            target = data[at + base:data.index(b"\x00", at + base)].decode("ascii")
        at += size
    strings = {}
    encoding = "utf-16-le" if flags & 0x80 else "latin-1"
    width = 2 if flags & 0x80 else 1
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "folder"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            # Wine counts a final NUL, which the format does not.
            strings[name] = data[at + 2:at + 2 + count * width].decode(encoding).rstrip("\x00")
            at += 2 + count * width
    return target, strings.get("folder"), strings.get("arguments", "")


def unix_path(windows_path):
    """Where a path of the prefix's C: drive is on this machine."""
    drive, _, rest = windows_path.partition(":\\")
    assert drive.upper() == "C", windows_path
    return os.path.join(PREFIX, "drive_c", *rest.split("\\"))


class Zip(unittest.TestCase):
    def test_one_folder_with_the_programs_the_read_me_and_the_licence(self):
        folder = f"Quelmar-{VERSION}-win64/"
        with zipfile.ZipFile(ZIP) as z:
            self.assertIsNone(z.testzip())
            names = sorted(z.namelist())
            expected = sorted([folder + p + ".exe" for p in PROGRAMS] +
                              [folder + "README.txt", folder + "LICENSE.txt"])
            self.assertEqual(names, expected)
            for doc in ("README.txt", "LICENSE.txt"):
                data = z.read(folder + doc)
                # Notepad's UTF-8: a byte order mark, CR LF and no lone LF.
                self.assertTrue(data.startswith(b"\xef\xbb\xbf"), doc)
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), doc)
                data.decode("utf-8-sig")
            readme = z.read(folder + "README.txt").decode("utf-8-sig")
            self.assertIn("日本語", readme)
            self.assertIn("English", readme)
            for p in PROGRAMS:
                self.assertIn(p + ".exe", readme)
            self.assertIn(VERSION, readme)
            with tempfile.TemporaryDirectory() as out:
                for p in PROGRAMS:
                    exe = z.extract(folder + p + ".exe", out)
                    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe],
                                          capture_output=True, text=True, check=True).stdout
                    dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", dump)}
                    self.assertTrue(dlls <= SYSTEM_DLLS, f"{p}: {dlls - SYSTEM_DLLS}")


KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quelmar"


class Installer(unittest.TestCase):
    def setUp(self):
        self.folder = os.path.join(PREFIX, "drive_c", "QuelmarTest")
        self.menu = os.path.join(PREFIX, "drive_c", "ProgramData", "Microsoft", "Windows",
                                 "Start Menu", "Programs", "Quelmar")
        shutil.rmtree(self.folder, ignore_errors=True)
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def install(self, *args, env=None):
        r = wine(INSTALLER, "/S", *args, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "uninstall.exe")))

    def uninstall(self):
        r = wine("C:\\QuelmarTest\\uninstall.exe", "/S")
        self.assertEqual(r.returncode, 0, r.stderr)
        # The uninstaller copies itself away and goes on from there: it is done when its files
        # are gone.
        deadline = time.monotonic() + 60
        while os.path.exists(os.path.join(self.folder, "uninstall.exe")) and \
                time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertFalse(os.path.exists(self.menu))
        self.assertNotEqual(wine("reg", "query", KEY).returncode, 0)

    def registry(self, value):
        r = wine("reg", "query", KEY, "/v", value)
        match = re.search(rf"{value}\s+REG_\w+\s+(.*?)\r?$", r.stdout.decode(errors="replace"),
                          re.MULTILINE)
        return match.group(1) if match else None

    def test_install_shortcuts_upgrade_in_place_and_uninstall(self):
        self.install("/D=C:\\QuelmarTest")
        for p in PROGRAMS:
            self.assertTrue(os.path.isfile(os.path.join(self.folder, p + ".exe")), p)
        self.assertIn(VERSION, self.registry("DisplayVersion"))
        for program in ("quelmar-standings", "quelmar-web"):
            r = wine(f"C:\\QuelmarTest\\{program}.exe", "--version")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, f"{program} {VERSION}\n".encode())
        self.check_shortcuts()

        # An upgrade over it: the programs as an earlier version left them, a result file of the
        # user's beside them, and the installer run again with no folder named. It goes to the
        # same folder, replaces every program and leaves the user's file.
        for p in PROGRAMS:
            with open(os.path.join(self.folder, p + ".exe"), "wb") as f:
                f.write(b"the earlier version\n")
        with open(os.path.join(self.folder, "results.txt"), "wb") as f:
            f.write(b"kept\n")
        self.install()
        self.assertEqual(self.registry("InstallLocation"), "C:\\QuelmarTest")
        self.assertFalse(os.path.exists(os.path.join(PREFIX, "drive_c", "Program Files",
                                                     "Quelmar")))
        with zipfile.ZipFile(ZIP) as z:
            for p in PROGRAMS:
                with open(os.path.join(self.folder, p + ".exe"), "rb") as f:
                    self.assertTrue(f.read() == z.read(f"Quelmar-{VERSION}-win64/{p}.exe"), p)
        with open(os.path.join(self.folder, "results.txt"), "rb") as f:
            self.assertEqual(f.read(), b"kept\n")
        self.check_shortcuts()

        # Only what the installer put there goes: the user's file stays, and so the folder.
        self.uninstall()
        self.assertEqual(sorted(os.listdir(self.folder)), ["results.txt"])

    def check_shortcuts(self):
        """Every shortcut starts in the Documents of whoever starts it; a command prompt's runs
        its program from there."""
        links = sorted(os.listdir(self.menu))
        for name in ("Quelmar.lnk", "Quelmar standings (command prompt).lnk",
                     "Quelmar web page (command prompt).lnk", "Read me.lnk",
                     "Uninstall Quelmar.lnk"):
            self.assertIn(name, links)
        profile = wine("cmd", "/c", "echo %USERPROFILE%").stdout.decode().strip()
        documents = unix_path(profile + "\\Documents")
        self.assertTrue(os.path.isdir(documents), documents)
        for name in links:
            target, folder, arguments = read_link(os.path.join(self.menu, name))
            with self.subTest(link=name):
                self.assertEqual(folder, "%USERPROFILE%\\Documents")
                if name == "Quelmar.lnk":
                    self.assertEqual(target.lower(), "c:\\quelmartest\\quelmar.exe")
                if not target.lower().endswith("\\cmd.exe"):
                    continue
                # The prompt's command, run to its end (/c for /k) from Documents.
                program = re.search(r"&& (\S+)", arguments).group(1)
                self.assertTrue(arguments.startswith("/k "), arguments)
                with tempfile.TemporaryDirectory() as scratch:
                    batch = os.path.join(scratch, "shortcut.bat")
                    with open(batch, "w", newline="\r\n") as f:
                        f.write(f"@{target} /c {arguments[3:]}\n")
                    r = wine("cmd", "/c", "Z:" + batch.replace("/", "\\"), cwd=documents)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"Usage: {program} ".encode(), r.stdout)

    def test_the_system_language_is_the_installers(self):
        # Silent, it speaks the system's language; the uninstaller the one installed in.
        for locale, language in (("ja_JP.UTF-8", "1041"), ("en_US.UTF-8", "1033")):
            with self.subTest(locale=locale):
                env = dict(os.environ, LANG=locale, LC_ALL=locale, LANGUAGE="")
                self.install("/D=C:\\QuelmarTest", env=env)
                self.assertEqual(self.registry("Installer Language"), language)
                self.uninstall()


if __name__ == "__main__":
    separator = sys.argv.index("--")
    ZIP, INSTALLER, VERSION, *PROGRAMS = sys.argv[1:separator]
    *EMULATOR, PREFIX = sys.argv[separator + 1:]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
