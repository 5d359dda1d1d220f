#!/usr/bin/env python3
"""The installer as a user meets it, on a desktop of its own under Wine (tests/common/desktop.py
runs this script): the language dialog at its start, each language chosen there in turn and the
installer's pages in it, and the installer left at its first page, which installs nothing.
Screenshots of the dialog and of each language's first page are kept.

usage: windows_installer_ui_test.py INSTALLER VERSION SCREENSHOT_DIR EMULATOR... PREFIX
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from x11_driver import Failure, keys, screenshot, wait_for, window, xdotool  # noqa: E402

KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quelmar"


def main(argv):
    installer, version, shots, *wine = argv[1:]
    os.makedirs(shots, exist_ok=True)

    def reg(*args):
        return subprocess.run(wine + ["reg", *args], capture_output=True, timeout=60)

    # A language kept by an installation would be taken without asking.
    if reg("query", KEY).returncode == 0:
        raise Failure(f"{KEY} is there: Quelmar is installed in the prefix")
    # The Japanese pages' font (the NSIS language file's), drawn with IPA P Gothic as the read-me
    # tells Wine's users.
    reg("add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", "ＭＳ Ｐゴシック", "/t",
        "REG_SZ", "/d", "IPAPGothic", "/f")

    # The system's language (English here) is chosen first; the one below it is Japanese. (NSIS's
    # captions end in a space.)
    for choice, title, shot in (([], f"Quelmar {version} Setup ", "installer_english_win32.png"),
                                (["Down"], f"Quelmar {version} セットアップ ",
                                 "installer_japanese_win32.png")):
        process = subprocess.Popen(wine + [installer], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            dialog = wait_for("the language dialog", lambda: window("Installer Language"),
                              timeout=60)
            xdotool("windowactivate", "--sync", dialog)
            time.sleep(0.5)
            keys(*choice)
            screenshot(dialog, os.path.join(shots, "installer_language_win32.png"))
            keys("Return")
            page = wait_for(f"the page titled {title}", lambda: window(title))
            time.sleep(0.5)
            screenshot(page, os.path.join(shots, shot))
            # Cancel, and yes to the question whether to leave (the default button).
            xdotool("windowactivate", "--sync", page)
            keys("Escape")
            question = wait_for("the question whether to leave", lambda: set(
                xdotool("search", "--onlyvisible", "--name", ".").stdout.split()) - {page})
            xdotool("windowactivate", "--sync", question.pop())
            keys("Return")
            process.wait(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        if reg("query", KEY).returncode == 0:
            raise Failure(f"left at its first page, the {title} installer installed")
    print(f"the installer in English and Japanese; screenshots in {shots}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except Failure as failure:
        print(f"windows_installer_ui_test.py: {failure}", file=sys.stderr)
        sys.exit(1)
