#!/usr/bin/env python3
"""The desk in headless Chromium with real clicks and typing: search, a correction of a name and
a score previewed with the sheet's values and saved, withdraw, verify, undo; screenshots at
768 x 1024 (a tablet, touch) and 1920 x 1080.

desk_browser_test.py QUELMAR_WEB QUELMAR_STANDINGS MAKE_RESULT_LINE SCREENSHOT_DIR
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import cdp  # noqa: E402

WEB, STANDINGS, MAKE_LINE, SHOTS = sys.argv[1:5]
del sys.argv[1:5]

PLAYS = [("太郎", (0, 60000, 1, 70000, 2, 50000)), ("Alice", (6, 40000, 7, 10, 8, 5000)),
         ("<b>花子</b>", (3, 1000, 4, 2000, 5, 3000))]


def line(name, plays):
    return subprocess.run([MAKE_LINE, name, *map(str, plays)], check=True,
                          stdout=subprocess.PIPE).stdout


class DeskPage(unittest.TestCase):
    def setUp(self):
        os.makedirs(SHOTS, exist_ok=True)
        self.dir = tempfile.TemporaryDirectory(prefix="quelmar-desk-page-")
        self.result = os.path.join(self.dir.name, "s1.txt")
        self.journal = os.path.join(self.dir.name, "s1.journal")
        with open(self.result, "wb") as f:
            for name, plays in PLAYS:
                f.write(line(name, plays))
        self.proc = subprocess.Popen([WEB, "--desk", "--listen", "127.0.0.1:0", self.result],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.proc.stdout.readline()
        self.url = self.proc.stdout.readline().decode().strip().split(" ", 1)[1]
        self.browser = cdp.Browser(1920, 1080)
        self.page = self.browser.new_page()

    def tearDown(self):
        self.browser.close()
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.dir.cleanup()

    def click(self, selector):
        page = self.page
        page.wait_for("!!document.querySelector(%s)" % json.dumps(selector))
        box = page.evaluate("""(() => { const e = document.querySelector(%s);
            e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();
            return [r.x + r.width / 2, r.y + r.height / 2]; })()""" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            page.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left",
                      clickCount=1)

    def type(self, selector, text):
        self.click(selector)
        self.page.evaluate("document.querySelector(%s).select()" % json.dumps(selector))
        self.page.call("Input.insertText", text=text)

    def text(self, selector):
        return self.page.evaluate("document.querySelector(%s).textContent" % json.dumps(selector))

    def rows(self):
        return self.page.evaluate(
            "[...document.querySelectorAll('#rows tr')].map(r => r.textContent)")

    def saved(self, count):
        self.page.wait_for("/記録 [0-9a-f]{16}/.test(document.getElementById('status').textContent)")
        until = time.monotonic() + 10
        while time.monotonic() < until:
            if os.path.exists(self.journal):
                with open(self.journal, "rb") as f:
                    if len(f.read().splitlines()) == count:
                        return
            time.sleep(0.05)
        self.fail(f"the journal never held {count} records")

    def test_the_desk_by_hand(self):
        page = self.page
        page.navigate(self.url)
        page.wait_for("document.querySelectorAll('#rows tr').length === 3")
        self.assertIn("未確認 3件", self.text("#counts"))
        self.assertIn("<b>花子</b>", "".join(self.rows()))  # a name as text, not markup
        page.screenshot(os.path.join(SHOTS, "desk-1920x1080.png"))

        self.type("#search", "太")
        page.wait_for("document.querySelectorAll('#rows tr').length === 1")
        self.click("#rows tr")
        page.wait_for("!document.getElementById('detail').hidden")
        self.type("#c-name", "太郎丸")
        self.type("#c-score1", "61000")
        self.click("#c-preview")
        page.wait_for("!document.getElementById('preview').hidden")
        # The sheet's values for the corrected sheet, as quelmar-standings reads its line.
        sheet = os.path.join(self.dir.name, "sheet.txt")
        with open(sheet, "wb") as f:
            f.write(line("太郎丸", (0, 61000, 1, 70000, 2, 50000)))
        row = json.loads(subprocess.run([STANDINGS, "--format", "json", sheet], check=True,
                                        stdout=subprocess.PIPE).stdout)["standings"][0]
        shown = self.text("#preview")
        self.assertIn("合計 " + row["total"], shown)
        for s in row["slots"]:
            self.assertIn("(" + s["percent"] + ")", shown)
        self.click("#c-save")
        self.saved(1)

        self.type("#a-reason", "用紙と照合")
        self.click("#a-verify")
        self.saved(2)
        self.type("#a-reason", "棄権")
        self.click("#a-withdraw")
        self.saved(3)
        with open(self.journal, "rb") as f:
            records = [json.loads(r) for r in f.read().splitlines()]
        self.assertEqual([r["action"] for r in records], ["correct", "verify", "withdraw"])
        self.assertEqual(records[0]["name"], "太郎丸")
        self.assertEqual(records[0]["slots"], [{"slot": 1, "score": 61000}])
        self.assertEqual(records[2]["reason"], "棄権")

        # The page at a tablet's width, touch.
        page.set_size(768, 1024, mobile=True)
        page.call("Emulation.setTouchEmulationEnabled", enabled=True)
        self.type("#search", "")
        page.wait_for("document.querySelectorAll('#rows tr').length === 3")
        width = page.evaluate("document.documentElement.scrollWidth")
        self.assertLessEqual(width, 768)
        page.screenshot(os.path.join(SHOTS, "desk-768x1024.png"))

        # The undo needs the records read back from the journal, which quelmar-web follows.
        page.wait_for("!!document.querySelector('#records button.undo')", timeout=3)
        page.wait_for("document.querySelector('#rows tr.withdrawn') !== null")
        self.click("#records li:last-child button.undo")
        self.saved(4)
        page.wait_for("document.querySelector('#rows tr.withdrawn') === null")


if __name__ == "__main__":
    unittest.main()
