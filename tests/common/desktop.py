#!/usr/bin/env python3
"""desktop.py COMMAND [ARGUMENT...]: runs COMMAND on a desktop of its own.

A private X server (Xvfb, on a display number it picks itself) with a window manager (openbox) on
it, DISPLAY set for COMMAND, and both ended when COMMAND ends; the exit status is COMMAND's.
Without openbox the command runs on the bare server. Alt+Space is left to the program. A server that names its display and does not
answer is replaced, as tests/common/atspi_session.py does.
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

# openbox's own settings, less its Alt+Space menu: on this desktop Alt+Space opens the system menu
# of the program's window, as on Windows.
OPENBOX_RC = "/etc/xdg/openbox/rc.xml"


def openbox_config(folder):
    if not os.path.isfile(OPENBOX_RC):
        return []
    with open(OPENBOX_RC, encoding="utf-8") as rc:
        text = re.sub(r'<keybind key="A-space">.*?</keybind>', "", rc.read(), flags=re.S)
    path = os.path.join(folder, "rc.xml")
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    return ["--config-file", path]


def start_xvfb():
    # -noreset: a server that resets when its last client leaves cuts off one connecting then.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    deadline = time.monotonic() + 2.0
    while number and xvfb.poll() is None and time.monotonic() < deadline:
        try:
            with socket.socket(socket.AF_UNIX) as probe:
                probe.connect("/tmp/.X11-unix/X" + number)
            return xvfb, number
        except OSError:
            time.sleep(0.05)
    xvfb.terminate()
    xvfb.wait()
    return None, None


def main(argv):
    if len(argv) < 2:
        print("usage: desktop.py COMMAND [ARGUMENT...]", file=sys.stderr)
        return 2
    for _ in range(3):
        xvfb, number = start_xvfb()
        if xvfb is not None:
            break
    else:
        print("desktop.py: Xvfb did not start", file=sys.stderr)
        return 1
    env = dict(os.environ, DISPLAY=":" + number)
    wm = None
    config = tempfile.TemporaryDirectory()
    try:
        if shutil.which("openbox"):
            wm = subprocess.Popen(["openbox", *openbox_config(config.name)], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        return subprocess.call(argv[1:], env=env)
    finally:
        for process in (wm, xvfb):
            if process is not None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        config.cleanup()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
