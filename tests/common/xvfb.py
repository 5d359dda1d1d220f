"""A private X server for a test: Xvfb on a display number it picks itself."""

import os
import socket
import subprocess
import time


def _start_once():
    # -noreset: a server that resets when its last client leaves drops what clients put on its
    # root window (the accessibility bus's address among them) and cuts off one connecting then.
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    deadline = time.monotonic() + 2.0
    while number and server.poll() is None and time.monotonic() < deadline:
        try:
            with socket.socket(socket.AF_UNIX) as probe:
                probe.connect("/tmp/.X11-unix/X" + number)
            return server, ":" + number
        except OSError:
            time.sleep(0.05)
    server.terminate()
    server.wait()
    return None


def start():
    """An Xvfb that answers on its display: (process, ":N"), or None after three tries.

    A server that names its display and then does not answer is replaced.
    """
    for _ in range(3):
        started = _start_once()
        if started is not None:
            return started
    return None
