"""A desktop session of our own for reading a program over AT-SPI.

A private X server (Xvfb, on a display number it picks itself) and the D-Bus
session bus that the test runs in (dbus-run-session): accessibility is
switched on the way a desktop does it, through org.a11y.Status on the
accessibility bus launcher, and the program is read with libatspi, the client
that screen readers use. Nothing here sets QT_LINUX_ACCESSIBILITY_ALWAYS_ON:
the program must find the bus by itself.
"""

import os
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

import xvfb  # noqa: E402

TIMEOUT_S = 20.0

# X keysyms of the keys the tests press.
KEY_TAB = 0xFF09
KEY_DOWN = 0xFF54
KEY_ESCAPE = 0xFF1B
KEY_F10 = 0xFFC7


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=TIMEOUT_S):
    """Polls probe() until it answers something true; fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except GLib.Error:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


class Session:
    def __init__(self):
        self.xvfb = None
        self.display = None

    def __enter__(self):
        started = xvfb.start()
        if started is None:
            raise Failure("Xvfb did not start")
        self.xvfb, self.display = started
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        # Services the bus starts from now on (the accessibility bus and its
        # registry, which synthesises key presses) see this display.
        bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus", "UpdateActivationEnvironment",
                      GLib.Variant("(a{ss})", ({"DISPLAY": self.display},)),
                      None, Gio.DBusCallFlags.NONE, -1, None)
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled",
                                             GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, -1, None)
        os.environ["DISPLAY"] = self.display
        return self

    def __exit__(self, *exc):
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait()

    def start(self, argv, extra_env=None):
        env = dict(os.environ)
        env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["QT_QPA_PLATFORM"] = "xcb"
        env.update(extra_env or {})
        return subprocess.Popen(argv, env=env)


def application_of(process):
    """The AT-SPI application object of a running process."""

    def find():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == process.pid:
                return app
        return None

    return wait_for("the program on the accessibility bus", find)


def children(node):
    return [c for c in (node.get_child_at_index(i) for i in range(node.get_child_count()))
            if c is not None]


def window_named(app, name, timeout=TIMEOUT_S):
    return wait_for("the window " + repr(name),
                    lambda: next((w for w in children(app) if w.get_name() == name), None),
                    timeout)


class Events:
    """Records AT-SPI events of the given kinds as (kind, role, name, text):
    what a screen reader is told as things change."""

    def __init__(self, *kinds):
        self.seen = []
        self._listener = Atspi.EventListener.new(self._record)
        for kind in kinds:
            self._listener.register(kind)

    def _record(self, event):
        try:
            detail = event.any_data if isinstance(event.any_data, str) else None
            self.seen.append((event.type, event.source.get_role_name(),
                              event.source.get_name(), detail))
        except GLib.Error:
            pass

    def wait(self, what, match, timeout=TIMEOUT_S):
        def probe():
            context = GLib.MainContext.default()
            while context.iteration(False):
                pass
            return next((e for e in self.seen if match(*e)), None)

        return wait_for(what, probe, timeout)


def has_state(node, state):
    return node.get_state_set().contains(state)


def text_of(node):
    """The text an AT-SPI client reads from a node's Text interface, or None."""
    if "Text" not in node.get_interfaces():
        return None
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def focused(root):
    """The focused node under root, searched depth first, or None."""
    if has_state(root, Atspi.StateType.FOCUSED):
        return root
    for child in children(root):
        found = focused(child)
        if found is not None:
            return found
    return None


SHIFT_MASK = 1 << 0


def press(keysym, modifiers=0):
    """Presses and releases a key, with modifiers (an X modifier mask) held."""
    if modifiers:
        Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.LOCKMODIFIERS)
    try:
        Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.PRESSRELEASE |
                                      Atspi.KeySynthType.SYM)
    finally:
        if modifiers:
            Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.UNLOCKMODIFIERS)


def type_text(text):
    Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)


def describe(node):
    """role, name and the text or value a screen reader speaks with them."""
    text = text_of(node)
    return "%-12s %s%s" % (node.get_role_name(), node.get_name(),
                           "" if text is None else "  [" + text + "]")
