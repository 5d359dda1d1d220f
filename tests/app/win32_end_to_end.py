#!/usr/bin/env python3
"""The installed quelmar.exe as a user meets it, once: the installer run silently under Wine, the
score sheet started from its Start-menu shortcut on this desktop (tests/common/desktop.py runs
this script), keys typed by xdotool through the X server, the result file saved by a bare name
and read back from the user's Documents (where the shortcut starts it, and so its save dialog),
the About box opened from the system menu, and screenshots of both taken from the screen (xwd).
Then the board item: quelmar-web.exe from the installation folder serving the file just appended
to, and the browser sent to its page (Wine's winebrowser runs a recorder of this script's instead
of one).

usage: win32_end_to_end.py INSTALLER SCREENSHOT_DIR EMULATOR... PREFIX
"""

import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from x11_driver import (TIMEOUT_S, Failure, keys, screenshot, type_text,  # noqa: E402
                        wait_for, window, xdotool)

# Where the board item sends the browser: the projector board at the port its server took.
BOARD_PAGE = re.compile(r"^http://127\.0\.0\.1:(\d+)/board$")


def main(argv):
    installer, shots, *emulator = argv[1:]
    prefix = emulator[-1]
    wine = emulator
    folder = os.path.join(prefix, "drive_c", "QuelmarEndToEnd")
    profile = subprocess.run(wine + ["cmd", "/c", "echo %USERPROFILE%"], capture_output=True,
                             timeout=60, check=True).stdout.decode().strip()
    shown = profile + "\\Documents\\e2e-results.txt"  # as the system names it
    result = os.path.join(prefix, "drive_c", *shown.partition(":\\")[2].split("\\"))
    shutil.rmtree(folder, ignore_errors=True)
    if os.path.exists(result):
        os.remove(result)
    os.makedirs(shots, exist_ok=True)

    done = subprocess.run(wine + [installer, "/S", "/D=C:\\QuelmarEndToEnd"],
                          capture_output=True, timeout=120, check=False)
    if done.returncode != 0 or not os.path.isfile(os.path.join(folder, "quelmar.exe")):
        raise Failure(f"the installer did not install quelmar.exe: {done.stderr!r}")

    # The save dialog opens where the program last saved, which the system keeps (per program):
    # as on a first save, it keeps nothing here.
    subprocess.run(wine + ["reg", "delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion"
                           "\\Explorer\\ComDlg32\\LastVisitedMRU", "/f"],
                   capture_output=True, timeout=60, check=False)
    # As a user starts it: by the shell, from its shortcut (start waits for the sheet to end).
    link = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quelmar\\Quelmar.lnk"
    sheet_process = subprocess.Popen(wine + ["start", "/wait", link],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
    try:
        sheet = wait_for("the score sheet", lambda: window("Quelmar"), timeout=60)
        xdotool("windowactivate", "--sync", sheet)
        time.sleep(0.5)
        # The name box has the focus; Tab goes through the song lists to the score boxes.
        type_text("E2E Player")
        keys("Tab", "Down", "Tab", "Down", "Down", "Tab", "Down", "Down", "Down")
        keys("Tab", "Tab", "Tab", "Tab")
        type_text("6596")
        keys("Tab")
        type_text("100")
        keys("Tab")
        type_text("0")
        screenshot(sheet, os.path.join(shots, "score_sheet_win32_installed.png"))

        # Enter: the default button, the output; the Save As dialog opens on the name box.
        keys("Return")
        save = wait_for("the Save As dialog", lambda: (
            xdotool("search", "--onlyvisible", "--name", ".").stdout.split() and
            window_other_than(sheet)))
        xdotool("windowactivate", "--sync", save)
        type_text("e2e-results.txt")
        keys("Return")
        wait_for("the result file", lambda: os.path.exists(result) and os.path.getsize(result))
        with open(result, "rb") as f:
            line = f.read()
        if not line.startswith(b" ") or b"E2E Player" not in line or not line.endswith(b"\n"):
            raise Failure(f"the result file holds {line!r}")

        # The system menu (Alt+Space), its About item above the board's and the desk's at its end.
        xdotool("windowactivate", "--sync", sheet)
        keys("alt+space", "End", "Up", "Up", "Return")
        about = wait_for("the About box", lambda: window("バージョン情報 Quelmar"))
        time.sleep(0.5)
        screenshot(about, os.path.join(shots, "about_win32_installed.png"))
        keys("Return")
        wait_for("the About box to close", lambda: window("バージョン情報 Quelmar") is None)

        check_board_item(sheet, wine, shown)
        xdotool("windowactivate", "--sync", sheet)
        keys("Escape")
        sheet_process.wait(timeout=30)
    finally:
        if sheet_process.poll() is None:
            sheet_process.kill()
            sheet_process.wait()
        end_board()
        # The prefix as it was: the uninstaller, silently.
        subprocess.run(wine + ["C:\\QuelmarEndToEnd\\uninstall.exe", "/S"],
                       capture_output=True, timeout=120, check=False)
    print(f"end to end: {line!r}, served by the board item's page; screenshots in {shots}")
    return 0


def check_board_item(sheet, wine, result):
    """The system menu's board item: quelmar-web.exe beside quelmar.exe started on the file last
    appended to, with port 8080 held by another process, and the default browser opened at the
    page on the port the server took. A server without the desk (before it is built) cannot
    start: the sheet then says so in a message box of its own."""
    web_help = subprocess.run(wine + ["C:\\QuelmarEndToEnd\\quelmar-web.exe", "--help"],
                              capture_output=True, timeout=60, check=False).stdout
    holder = socket.socket()
    try:
        holder.bind(("127.0.0.1", 8080))
        holder.listen()
    except OSError:
        holder.close()
        holder = None  # held already, by another program: as good for this check
    try:
        with tempfile.TemporaryDirectory() as scratch:
            opened = os.path.join(scratch, "opened")
            browser = os.path.join(scratch, "browser")
            with open(browser, "w") as f:
                f.write(f'#!/bin/sh\nprintf "%s" "$1" > "{opened}"\n')
            os.chmod(browser, 0o755)
            key = "HKCU\\Software\\Wine\\WineBrowser"
            subprocess.run(wine + ["reg", "add", key, "/v", "Browsers", "/t", "REG_SZ", "/d",
                                   browser, "/f"], capture_output=True, timeout=60, check=True)
            try:
                xdotool("windowactivate", "--sync", sheet)
                keys("alt+space", "End", "Up", "Return")
                if b"--desk" not in web_help:
                    box = wait_for("the message that the server cannot start",
                                   lambda: window_other_than(sheet))
                    xdotool("windowactivate", "--sync", box)
                    keys("Return")
                    return
                url = wait_for("the browser sent to the board's page", lambda: read_text(opened))
            finally:
                subprocess.run(wine + ["reg", "delete", key, "/v", "Browsers", "/f"],
                               capture_output=True, timeout=60, check=False)
    finally:
        if holder is not None:
            holder.close()
    match = BOARD_PAGE.match(url)
    if not match or match.group(1) == "8080":
        raise Failure(f"the browser was sent to {url!r}")
    # Kept alive and closed from this side: the server's end leaves no TIME_WAIT on its port.
    conn = http.client.HTTPConnection("127.0.0.1", int(match.group(1)), timeout=TIMEOUT_S)
    try:
        conn.request("GET", "/standings.json")
        data = json.load(conn.getresponse())
    finally:
        conn.close()
    rows = [(row["name"], row["file"]) for row in data["standings"]]
    if rows != [("E2E Player", result)]:
        raise Failure(f"the board's page serves {rows!r}")


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def end_board():
    """quelmar-web.exe of the installation, if the board item started it: by its process id."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read()
        except OSError:
            continue
        if b"QuelmarEndToEnd\\quelmar-web.exe" in command:
            os.kill(int(pid), signal.SIGTERM)


def window_other_than(sheet):
    found = xdotool("search", "--onlyvisible", "--class", "quelmar.exe").stdout.split()
    others = [w for w in found if w != sheet and xdotool("getwindowname", w).stdout.strip()]
    return others[-1] if others else None


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except Failure as failure:
        print(f"win32_end_to_end.py: {failure}", file=sys.stderr)
        sys.exit(1)
