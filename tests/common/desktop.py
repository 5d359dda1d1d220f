#!/usr/bin/env python3
"""desktop.py COMMAND [ARGUMENT...]: runs COMMAND on a desktop of its own.

A private X server (Xvfb, on a display number it picks itself) with a window manager (openbox) on
it, DISPLAY set for COMMAND, and both ended when COMMAND ends; the exit status is COMMAND's.
Without openbox the command runs on the bare server. Alt+Space is left to the program.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import xvfb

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


def main(argv):
    if len(argv) < 2:
        print("usage: desktop.py COMMAND [ARGUMENT...]", file=sys.stderr)
        return 2
    started = xvfb.start()
    if started is None:
        print("desktop.py: Xvfb did not start", file=sys.stderr)
        return 1
    server, display = started
    env = dict(os.environ, DISPLAY=display)
    wm = None
    config = tempfile.TemporaryDirectory()
    try:
        if shutil.which("openbox"):
            wm = subprocess.Popen(["openbox", *openbox_config(config.name)], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        return subprocess.call(argv[1:], env=env)
    finally:
        for process in (wm, server):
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
