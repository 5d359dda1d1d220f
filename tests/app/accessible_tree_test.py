"""The score sheet and its About box as a screen reader reads them over AT-SPI.

Run inside dbus-run-session: atspi_session starts the X server and switches
accessibility on. Prints every control as the client read it.

    accessible_tree_test.py QUELMAR
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))

import atspi_session as at  # noqa: E402
from atspi_session import Atspi, Failure  # noqa: E402

SLOTS = ("１曲目", "２曲目", "３曲目")

# The sheet's controls in template order, which is the order of the tree.
SHEET = (
    [("text", "名前")]
    + [("combo box", s + " 曲") for s in SLOTS]
    + [("push button", s + " ルーレット") for s in SLOTS]
    + [("text", s + " スコア") for s in SLOTS]
    + [("push button", "クリア"), ("push button", "結果を出力"), ("push button", "終了")]
    + [("label", s) for s in SLOTS]
    + [("label", "合計"), ("label", "／"), ("label", "／"), ("label", "／")]
    + [("text", s + " 最高点") for s in SLOTS]
    + [("text", s + " 達成率") for s in SLOTS]
    + [("text", "合計"), ("label", "名前：")]
)

# Tab visits the tab stops in template order and comes back round.
TAB_ORDER = [name for role, name in SHEET[:13]] + ["名前"]

ABOUT = [("image", "Quelmar アイコン"), ("label", "Quelmar Version 1.0"),
         ("label", "音楽ゲーム大会の採点表"), ("push button", "OK")]

FIRST_TITLE = "Hello, 月曜日"


def check_controls(window, expected):
    got = at.children(window)
    print("%s (%s)" % (window.get_name(), window.get_role_name()))
    for node in got:
        print("  " + at.describe(node))
    roles = [(n.get_role_name(), n.get_name()) for n in got]
    if roles != expected:
        raise Failure("controls of %r are %r, expected %r" % (window.get_name(), roles, expected))
    return got


def focus_name(window):
    node = at.focused(window)
    return node.get_name() if node is not None else None


def tab_through(window):
    at.wait_for("the focus in the name box", lambda: focus_name(window) == "名前")
    seen = ["名前"]
    for expected in TAB_ORDER[1:]:
        before = seen[-1]
        at.press(at.KEY_TAB)
        now = at.wait_for("the focus to leave " + repr(before),
                          lambda: focus_name(window) not in (None, before) and focus_name(window))
        seen.append(now)
        if now != expected:
            raise Failure("Tab order %r, expected %r" % (seen, TAB_ORDER[:len(seen)]))
    print("tab order: " + " > ".join(seen))


def check_list_value(window, controls, events):
    """A list keeps its name while a screen reader still hears its title."""
    by_name = {n.get_name(): n for n in controls}
    song = by_name["１曲目 曲"]
    if at.text_of(song) != "":
        raise Failure("a list without a selection shows %r" % at.text_of(song))
    # Tab round to the first list and choose its first title by keyboard.
    at.press(at.KEY_TAB)
    at.wait_for("the focus on the first list", lambda: focus_name(window) == "１曲目 曲")
    at.press(at.KEY_DOWN)
    at.wait_for("the first title chosen", lambda: at.text_of(song) == FIRST_TITLE)
    # and the client is told, as for any text that changes.
    events.wait("the list's new text announced", lambda kind, role, name, text:
                kind == "object:text-changed:insert" and name == "１曲目 曲" and
                text == FIRST_TITLE)
    if song.get_name() != "１曲目 曲":
        raise Failure("the list's name became %r" % song.get_name())
    maximum = by_name["１曲目 最高点"]
    at.wait_for("the maximum of the chosen song", lambda: at.text_of(maximum) not in ("", "0"))
    print("after choosing: " + at.describe(song) + " / " + at.describe(maximum))


def check_about(app):
    # Shift+F10 opens the sheet's own system menu; A is its About item.
    at.press(at.KEY_F10, at.SHIFT_MASK)
    # Qt's bridge leaves popup menus out of the tree. The menu takes the
    # keyboard a little after the key; an "a" that comes before it goes to the
    # list, which has no title that starts with it, and the next one is tried.
    about = None
    for _ in range(20):
        at.type_text("a")
        try:
            about = at.window_named(app, "バージョン情報 Quelmar", 0.5)
            break
        except Failure:
            pass
    if about is None:
        raise Failure("the About item of the system menu opened nothing")
    check_controls(about, ABOUT)
    at.wait_for("the focus on OK", lambda: focus_name(about) == "OK")
    at.press(at.KEY_ESCAPE)
    at.wait_for("the About box to close", lambda: all(
        w.get_name() != "バージョン情報 Quelmar" or not at.has_state(w, Atspi.StateType.SHOWING)
        for w in at.children(app)))


def main():
    program = sys.argv[1]
    with at.Session() as session:
        # Listening first: Qt's bridge sends only events some client asked for.
        events = at.Events("object:text-changed")
        process = session.start([program])
        try:
            app = at.application_of(process)
            sheet = at.window_named(app, "Quelmar")
            controls = at.wait_for("the sheet's controls", lambda: len(at.children(sheet)) ==
                                   len(SHEET) and at.children(sheet))
            controls = check_controls(sheet, SHEET)
            tab_through(sheet)
            check_list_value(sheet, controls, events)
            check_about(app)
            # Esc ends the sheet and with it the program.
            at.press(at.KEY_ESCAPE)
            status = process.wait(timeout=at.TIMEOUT_S)
            if status != 0:
                raise Failure("quelmar ended with status %d" % status)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
