"""quelmar-web's pages in a real browser: headless Chromium loads / and /overlay from the program
run on real result files, sees appended entries appear without a reload, shows a hostile name as
text, and keeps screenshots of each page.

browser_test.py QUELMAR_WEB MAKE_RESULT_LINE SCREENSHOT_DIR
"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import cdp  # noqa: E402

WEB, MAKE_LINE, SHOTS = sys.argv[1:4]
del sys.argv[1:4]

HOSTILE = "<img src=x onerror=alert(1)>"

# Records what the page's policy refused and what it threw, before any of its own script runs.
WATCH = """
window.__refused = [];
document.addEventListener('securitypolicyviolation',
                          e => window.__refused.push(e.violatedDirective));
window.__errors = [];
window.addEventListener('error', e => window.__errors.push(String(e.message)));
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def line(name, *plays):
    args = [MAKE_LINE, name] + [str(p) for p in plays]
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout


class Server:
    def __init__(self, *files):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.process = subprocess.Popen([WEB, "--listen", f"127.0.0.1:{self.port}", *files],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 20
        while True:
            if self.process.poll() is not None:
                raise AssertionError("quelmar-web ended: " + self.process.stderr.read().decode())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stderr.close()


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.browser = cdp.Browser(1920, 1080)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        # Each test its own contest and server, as the tests append.
        self.dir = tempfile.TemporaryDirectory(prefix="quelmar-web-")
        self.results = os.path.join(self.dir.name, "results.txt")
        with open(self.results, "wb") as out:
            out.write(line("チャンピオン", 0, 65000, 1, 70000, 2, 50000))
            out.write(line("ミナミ", 3, 40000, 4, 41000, 5, 42000))
            out.write(line(HOSTILE, 6, 30000, 7, 31000, 8, 32000))
        self.server = Server(self.results)

    def tearDown(self):
        self.server.stop()
        self.dir.cleanup()

    def open(self, path, scheme="light", transparent=False, size=(1920, 1080), mobile=False,
             before=""):
        page = self.browser.new_page()
        page.call("Page.addScriptToEvaluateOnNewDocument", source=WATCH + before)
        page.set_size(*size, mobile=mobile)
        page.prefer(scheme)
        if transparent:
            page.transparent()
        page.navigate(self.server.base + path)
        # The first standings applied.
        page.wait_for("document.documentElement.dataset.etag !== undefined")
        return page

    def append(self, data):
        with open(self.results, "ab") as out:
            out.write(data)

    def texts(self, page, selector):
        return page.evaluate("[...document.querySelectorAll(%s)].map(e => e.textContent)"
                             % json.dumps(selector))

    def assert_clean(self, page):
        self.assertEqual(page.evaluate("window.__refused"), [])
        self.assertEqual(page.evaluate("window.__errors"), [])
        # The hostile name is text, not an element.
        self.assertEqual(page.evaluate("document.querySelectorAll('img').length"), 0)

    def settle(self, page):
        # Changes are animated briefly: screenshots are taken after the animations end.
        page.evaluate("Promise.all(document.getAnimations().map(a => a.finished))")

    def test_standings_page_follows_appends(self):
        page = self.open("/")
        page.wait_for("document.querySelectorAll('.entry').length === 3")
        rows = self.texts(page, ".entry")
        self.assertIn("チャンピオン", rows[0])
        self.assertTrue(any(HOSTILE in row for row in rows), rows)
        self.assert_clean(page)
        self.settle(page)
        page.screenshot(os.path.join(SHOTS, "web-page.png"))

        # Told of changes by the event stream, not by polling.
        page.wait_for("document.documentElement.dataset.live === 'events'")
        self.append(line("ニューカマー", 9, 90000, 10, 90000, 11, 90000))
        # Seen without a reload: the page's own document stays, and its rows change.
        page.evaluate("window.__sameDocument = true")
        page.wait_for("[...document.querySelectorAll('.entry.newest')]"
                      ".some(e => e.textContent.includes('ニューカマー'))", timeout=5)
        self.assertTrue(page.evaluate("window.__sameDocument === true"))
        self.assertEqual(len(self.texts(page, ".entry")), 4)
        self.assert_clean(page)
        self.settle(page)
        page.screenshot(os.path.join(SHOTS, "web-page-newest.png"))

    def test_a_browser_without_event_streams_polls(self):
        page = self.open("/", before="delete window.EventSource;")
        page.wait_for("document.querySelectorAll('.entry').length === 3")
        self.assertEqual(page.evaluate("document.documentElement.dataset.live"), "polling")
        self.append(line("ポーラー", 9, 90000, 10, 90000, 11, 90000))
        page.wait_for("[...document.querySelectorAll('.entry.newest')]"
                      ".some(e => e.textContent.includes('ポーラー'))", timeout=5)
        self.assert_clean(page)

    def test_standings_page_dark_and_on_a_phone(self):
        page = self.open("/", scheme="dark")
        page.wait_for("document.querySelectorAll('.entry').length >= 3")
        light = self.open("/", scheme="light")
        background = "getComputedStyle(document.body).backgroundColor"
        self.assertNotEqual(page.evaluate(background), light.evaluate(background))
        self.settle(page)
        page.screenshot(os.path.join(SHOTS, "web-page-dark.png"))

        phone = self.open("/", size=(390, 844), mobile=True)
        phone.wait_for("document.querySelectorAll('.entry').length >= 3")
        # Fits the phone's width: nothing scrolls sideways.
        self.assertLessEqual(phone.evaluate("document.documentElement.scrollWidth"), 390)
        self.assert_clean(phone)
        self.settle(phone)
        phone.screenshot(os.path.join(SHOTS, "web-phone.png"))

    def test_overlay_is_transparent_and_shows_the_latest(self):
        page = self.open("/overlay?rows=2", transparent=True)
        page.wait_for("document.querySelectorAll('.entry').length === 2")
        self.assertEqual(page.evaluate("getComputedStyle(document.body).backgroundColor"),
                         "rgba(0, 0, 0, 0)")
        self.assertEqual(page.evaluate("getComputedStyle(document.documentElement)"
                                       ".backgroundColor"), "rgba(0, 0, 0, 0)")
        self.assert_clean(page)

        self.append(line("ラストワン", 12, 10000, 13, 10000, 14, 10000))
        page.wait_for("document.getElementById('latest').textContent.includes('ラストワン')",
                      timeout=5)
        # Still the top two only.
        self.assertEqual(len(self.texts(page, ".entry")), 2)
        self.settle(page)
        page.screenshot(os.path.join(SHOTS, "web-overlay.png"))

    def test_overlay_of_one_song(self):
        page = self.open("/overlay?song=1", transparent=True)
        # Song 1 of the list is played by チャンピオン only.
        page.wait_for("document.querySelectorAll('.entry').length === 1")
        self.assertIn("チャンピオン", self.texts(page, ".entry")[0])
        self.assert_clean(page)
        self.settle(page)
        page.screenshot(os.path.join(SHOTS, "web-overlay-song.png"))


if __name__ == "__main__":
    if cdp.find_chromium() is None:
        print("chromium is not installed (scripts/install-deps installs it)")
        sys.exit(1)
    unittest.main(verbosity=2)
