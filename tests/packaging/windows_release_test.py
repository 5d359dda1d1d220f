#!/usr/bin/env python3
"""The Windows release as a user gets it: the zip read back by Python's zipfile, and the NSIS
installer run silently under Wine, its installed program run, and its uninstaller run silently.

usage: windows_release_test.py ZIP INSTALLER VERSION PROGRAM... -- EMULATOR PREFIX
"""

import os
import re
import shutil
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
               "shlwapi.dll", "uxtheme.dll", "ws2_32.dll", "bcrypt.dll", "oleacc.dll"}


def wine(*args, timeout=120):
    return subprocess.run(EMULATOR + [PREFIX] + list(args), capture_output=True, timeout=timeout)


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
            self.assertIn(VERSION, readme)
            with tempfile.TemporaryDirectory() as out:
                for p in PROGRAMS:
                    exe = z.extract(folder + p + ".exe", out)
                    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe],
                                          capture_output=True, text=True, check=True).stdout
                    dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", dump)}
                    self.assertTrue(dlls <= SYSTEM_DLLS, f"{p}: {dlls - SYSTEM_DLLS}")


class Installer(unittest.TestCase):
    def test_silent_install_run_and_silent_uninstall(self):
        folder = os.path.join(PREFIX, "drive_c", "QuelmarTest")
        menu = os.path.join(PREFIX, "drive_c", "ProgramData", "Microsoft", "Windows",
                            "Start Menu", "Programs", "Quelmar")
        shutil.rmtree(folder, ignore_errors=True)
        r = wine(INSTALLER, "/S", "/D=C:\\QuelmarTest")
        self.assertEqual(r.returncode, 0, r.stderr)
        for p in PROGRAMS:
            self.assertTrue(os.path.isfile(os.path.join(folder, p + ".exe")), p)
        self.assertTrue(os.path.isfile(os.path.join(folder, "uninstall.exe")))
        links = sorted(os.listdir(menu))
        self.assertIn("Read me.lnk", links)
        self.assertIn("Uninstall Quelmar.lnk", links)
        key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quelmar"
        reg = wine("reg", "query", key, "/v", "DisplayVersion")
        self.assertIn(VERSION, reg.stdout.decode(errors="replace"))

        r = wine("C:\\QuelmarTest\\quelmar-standings.exe", "--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, f"quelmar-standings {VERSION}\n".encode())

        # A file of the user's in the folder is no file of the installer's: it stays.
        with open(os.path.join(folder, "results.txt"), "wb") as f:
            f.write(b"kept\n")
        # The uninstaller copies itself away and goes on from there: it is done when its files
        # are gone.
        r = wine("C:\\QuelmarTest\\uninstall.exe", "/S")
        self.assertEqual(r.returncode, 0, r.stderr)
        deadline = time.monotonic() + 60
        while os.path.exists(os.path.join(folder, "uninstall.exe")) and \
                time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(sorted(os.listdir(folder)), ["results.txt"])
        self.assertFalse(os.path.exists(menu))
        self.assertNotEqual(wine("reg", "query", key).returncode, 0)
        shutil.rmtree(folder)


if __name__ == "__main__":
    separator = sys.argv.index("--")
    ZIP, INSTALLER, VERSION, *PROGRAMS = sys.argv[1:separator]
    *EMULATOR, PREFIX = sys.argv[separator + 1:]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
