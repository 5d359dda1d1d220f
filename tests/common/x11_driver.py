"""Windows under Wine on an X desktop, driven as a user drives it: windows found by their titles
and keys typed through the X server (xdotool), and a window's picture taken from the screen (xwd)
as a PNG file.
"""

import struct
import subprocess
import time
import zlib

TIMEOUT_S = 30.0


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=TIMEOUT_S):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.1)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, check=False)


def window(name):
    """The id of the visible window whose title is exactly `name`, or None."""
    found = xdotool("search", "--onlyvisible", "--name", f"^{name}$").stdout.split()
    return found[-1] if found else None


def keys(*names):
    for name in names:
        xdotool("key", "--clearmodifiers", name)
        time.sleep(0.15)


def type_text(text):
    xdotool("type", "--delay", "60", text)
    time.sleep(0.3)


def screenshot(window_id, path):
    """The window as the screen shows it, from xwd's dump, as a PNG file."""
    dump = subprocess.run(["xwd", "-silent", "-id", window_id], capture_output=True,
                          check=True).stdout
    header_size, _, _, depth, width, height = struct.unpack_from(">6I", dump, 0)
    bits_per_pixel, bytes_per_line = struct.unpack_from(">2I", dump, 44)
    ncolors = struct.unpack_from(">I", dump, 76)[0]
    byte_order = struct.unpack_from(">I", dump, 28)[0]  # 0: least significant byte first
    if bits_per_pixel != 32 or depth < 24:
        raise Failure(f"xwd gave {bits_per_pixel} bits per pixel")
    pixels = dump[header_size + 12 * ncolors:]
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + 4 * width]
        row = bytearray(b"\0")
        for x in range(width):
            b0, b1, b2, b3 = line[4 * x:4 * x + 4]
            row += bytes((b2, b1, b0)) if byte_order == 0 else bytes((b1, b2, b3))
        rows.append(bytes(row))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" +
                  chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))
