#!/usr/bin/env python3
"""desktop.py COMMAND [ARGUMENT...]: runs COMMAND on a desktop of its own.

A private X server (Xvfb, on a display number it picks itself) with a window manager (openbox) on
it, DISPLAY set for COMMAND, and both ended when COMMAND ends; the exit status is COMMAND's.
Without openbox the command runs on the bare server. A server that names its display and does not
answer is replaced, as tests/common/atspi_session.py does.
"""

import os
import shutil
import socket
import subprocess
import sys
import time


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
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
    try:
        if shutil.which("openbox"):
            wm = subprocess.Popen(["openbox"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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


if __name__ == "__main__":
    sys.exit(main(sys.argv))
