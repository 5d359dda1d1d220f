"""quelmar-web's projector board (/board), the stages' cut, the audience's view without
diagnostics, and the standings and certificates on paper (/print), in headless Chromium on real
result files: the board's rows fill 1920 x 1080 and 1280 x 720, its pages turn and its boards
follow the rules quelmar-board follows (the same table of cases), the newest entry comes up; the
print view goes through Chromium's print to PDF and is read back with pdftotext and pdftoppm.
Screenshots are kept.

projector_test.py QUELMAR_WEB MAKE_RESULT_LINE SCREENSHOT_DIR BOARD_CYCLE_CASES
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

import browser_test as web  # takes the first three arguments
import cdp  # noqa: E402 (browser_test puts tests/common on the path)

CASES = sys.argv.pop(1)
SHOTS = web.SHOTS

NAMES = ["山田 太郎", "佐藤　花子", "鈴木一郎（東京第三支部代表）", "高橋 美咲", web.HOSTILE,
         "寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末風来末食う寝る処に住む処",
         "渡辺 翔太", "伊藤 さくら", "中村 健太郎", "小林 由美子"]


# Each song's maximum score, from the table the build makes the song list of.
MAXIMA = {}
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "logic",
                       "songs.tsv"), encoding="utf-8") as table:
    for row in table:
        if not row.startswith("#") and row.strip():
            index, _code, maximum, _title = row.rstrip("\n").split("\t")
            MAXIMA[int(index)] = int(maximum)


def entry(name, percent, songs):
    """The line of an entry that reached `percent` of each song's maximum."""
    plays = []
    for song in songs:
        plays += [song, int(MAXIMA[song] * percent / 100)]
    return web.line(name, *plays)


def name_of(i):
    return NAMES[i % len(NAMES)] + (f" {i}" if i >= len(NAMES) else "")


def contest(count):
    """`count` entries, the first the best (95 % down, a point each), songs over the table."""
    return b"".join(entry(name_of(i), 95 - i, [(i * 7) % 62, (i * 11 + 3) % 62, (i * 5 + 9) % 62])
                    for i in range(count))


def rows(page):
    return page.evaluate("[...document.querySelectorAll('#rows > li')].map(li => "
                         "[...li.querySelectorAll('.cell')].map(c => c.textContent))")


def key(page, name):
    page.call("Input.dispatchKeyEvent", type="keyDown", key=name, code=name,
              windowsVirtualKeyCode={"ArrowRight": 39, "ArrowLeft": 37, " ": 32}[name])
    page.call("Input.dispatchKeyEvent", type="keyUp", key=name, code=name)


def shown(page):
    return page.evaluate("[Number(document.body.dataset.board), Number(document.body.dataset.page)]")


class Base(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.browser = cdp.Browser(1920, 1080)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="quelmar-projector-")
        self.results = os.path.join(self.dir.name, "results.txt")
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            server.stop()
        self.dir.cleanup()

    def serve(self, data, *options):
        with open(self.results, "wb") as out:
            out.write(data)
        server = web.Server(*options, self.results)
        self.servers.append(server)
        return server

    def append(self, data):
        with open(self.results, "ab") as out:
            out.write(data)

    def open(self, server, path, size=(1920, 1080), ready="document.documentElement.dataset"
             ".etag !== undefined"):
        page = self.browser.new_page()
        page.call("Page.addScriptToEvaluateOnNewDocument", source=web.WATCH)
        page.set_size(*size)
        page.navigate(server.base + path)
        page.wait_for(ready)
        return page

    def assert_clean(self, page):
        self.assertEqual(page.evaluate("window.__refused"), [])
        self.assertEqual(page.evaluate("window.__errors"), [])
        self.assertEqual(page.evaluate("document.querySelectorAll('img').length"), 0)

    def settle(self, page):
        page.evaluate("Promise.all(document.getAnimations().map(a => a.finished))")


class Projector(Base):
    def test_ten_rows_fill_the_screen_at_both_sizes(self):
        server = self.serve(contest(25))
        for width, height in [(1920, 1080), (1280, 720)]:
            with self.subTest(size=(width, height)):
                page = self.open(server, "/board", size=(width, height))
                page.wait_for("document.querySelectorAll('#rows > li').length === 10")
                box = page.evaluate("""(() => {
                  const r = (e) => e.getBoundingClientRect();
                  const li = [...document.querySelectorAll('#rows > li')].map(r);
                  return {scrollH: document.documentElement.scrollHeight,
                          scrollW: document.documentElement.scrollWidth,
                          heights: li.map(b => b.height), last: li[li.length - 1].bottom,
                          strip: [r(document.getElementById('strip')).top,
                                  r(document.getElementById('strip')).bottom],
                          name: parseFloat(getComputedStyle(
                            document.querySelector('#rows .name .value')).fontSize)};
                })()""")
                unit = height // 13  # ten rows and three units for the title, header and strip
                self.assertLessEqual(box["scrollH"], height)
                self.assertLessEqual(box["scrollW"], width)
                self.assertEqual(box["heights"], [unit] * 10)
                self.assertLessEqual(box["last"], box["strip"][0])
                self.assertEqual(box["strip"][1], height)
                # A short name at the full size of a name: about half a row.
                self.assertEqual(box["name"], int(unit * 0.52))
                self.assertEqual(rows(page)[0][1], NAMES[0])
                self.assert_clean(page)
                page.screenshot(os.path.join(SHOTS, f"board-web-{width}x{height}.png"))
        # All the rows on one page: the hostile name is text.
        page = self.open(server, "/board?rows=25&theme=light")
        page.wait_for("document.querySelectorAll('#rows > li').length === 25")
        self.assertTrue(any(r[1] == web.HOSTILE for r in rows(page)))
        self.assertNotEqual(page.evaluate("getComputedStyle(document.body).backgroundColor"),
                            "rgb(0, 0, 0)")
        self.assert_clean(page)
        page.screenshot(os.path.join(SHOTS, "board-web-light-25.png"))

    def test_the_qt_boards_screenshot_contest(self):
        # The contest of quelmar-board's screenshots (tests/board/board_test.cpp, screenshots):
        # board-web-dark-window.png beside board-dark-window.png shows the two boards alike.
        names = ["山田 太郎", "佐藤　花子", "鈴木一郎（東京第三支部代表）", "高橋 美咲",
                 "寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末風来末食う寝る処に住む処",
                 "田中 🎵 ソ表", "渡辺 翔太", "伊藤 さくら", "中村 健太郎", "小林 由美子"]
        data = b"".join(entry(names[i % 10] + (f" {i}" if i >= 10 else ""), 99.0 - i * 1.7,
                              [(i * 7) % 62, (i * 11 + 3) % 62, (i * 5 + 9) % 62])
                        for i in range(40))
        server = self.serve(data)
        page = self.open(server, "/board?pace=3600")
        self.append(entry("新人 長い名前の挑戦者さん", 93.0, [61, 30, 12]))
        page.wait_for("document.querySelector('#rows > li.newest')?.dataset.rank === '5'",
                      timeout=5)
        self.assertEqual(len(rows(page)), 10)
        self.assert_clean(page)
        page.screenshot(os.path.join(SHOTS, "board-web-dark-window.png"))

    def test_rules_are_the_qt_boards_table_of_cases(self):
        server = self.serve(contest(3))
        page = self.open(server, "/board")
        with open(CASES, encoding="utf-8") as f:
            cases = json.load(f)
        # The page's own rules, run on every scenario: what differs from the table.
        wrong = page.evaluate("""((cases) => {
          const R = window.BoardRules;
          const wrong = [];
          for (const c of cases.scenarios) {
            const rows = new Map(Object.entries(c.rows).map(
              ([board, n]) => [board === 'standings' ? R.OVERALL : Number(board), n]));
            const played = [...rows.keys()].filter(b => b !== R.OVERALL).sort((a, b) => a - b);
            const rowsOf = (board) => rows.get(board);
            let shown = {board: c.start[0], page: c.start[1]};
            const state = {cycleSong: -1};
            const seen = [];
            const note = () => seen.push([shown.board, shown.page, R.pageMs(c.view, shown.board,
              shown.page, rowsOf(shown.board), rowsOf(R.OVERALL), c.perPage, c.pace)]);
            note();
            for (const step of c.steps) {
              shown = R.turnPage(c.view, played, rowsOf, shown, step, c.perPage, state);
              note();
            }
            if (JSON.stringify(seen) !== JSON.stringify(c.shown)) wrong.push([c.what, seen]);
          }
          for (const [row, perPage, page] of cases.newestPage) {
            if (R.pageOfRow(row, perPage) !== page) wrong.push(['newest', row, perPage]);
          }
          return wrong;
        })(%s)""" % json.dumps(cases))
        self.assertEqual(wrong, [])

    def test_pages_turn_by_themselves_and_songs_come_in_the_cycle(self):
        server = self.serve(contest(25))
        page = self.open(server, "/board?pace=1")
        self.assertEqual(shown(page), [-1, 0])
        self.assertEqual(page.evaluate("document.body.dataset.ms"), "2000")  # the first page twice
        page.wait_for("document.body.dataset.page === '1'", timeout=10)
        self.assertEqual(page.evaluate("document.body.dataset.ms"), "1000")
        page.wait_for("document.body.dataset.page === '2'", timeout=10)
        # After the standings' last page, the first played song's board.
        page.wait_for("document.body.dataset.board !== '-1'", timeout=10)
        self.assertEqual(shown(page), [0, 0])
        self.assertIn("曲別順位", page.evaluate("document.getElementById('title').textContent"))
        page.wait_for("document.body.dataset.board === '-1'", timeout=10)
        self.assert_clean(page)

    def test_keys_turn_pages_and_boards_and_the_strip_follows_the_board(self):
        server = self.serve(contest(25))
        page = self.open(server, "/board?pace=3600")
        for expected in ([-1, 1], [-1, 2]):
            key(page, "ArrowRight")
            page.wait_for("document.body.dataset.page === '%d'" % expected[1])
        key(page, "ArrowRight")
        page.wait_for("document.body.dataset.board !== '-1'")
        song = shown(page)[0]
        song_rows = rows(page)
        self.assertGreater(len(song_rows), 0)
        self.assertEqual(page.evaluate("document.querySelectorAll('#head span').length"), 4)
        page.screenshot(os.path.join(SHOTS, "board-web-song.png"))
        key(page, "ArrowLeft")
        page.wait_for("document.body.dataset.board === '-1'")
        self.assertEqual(shown(page), [-1, 2])
        key(page, " ")
        page.wait_for("document.getElementById('page').textContent.startsWith('一時停止')")
        self.assert_clean(page)

        # The song boards only: a newcomer stands in the strip with their rank on the song shown.
        page = self.open(server, "/board?view=songs&pace=3600")
        page.wait_for("document.body.dataset.board === '0'")
        self.append(entry("ソングスター", 1, [0, 40, 41]))
        page.wait_for("document.querySelector('#latest li .name')?.textContent === 'ソングスター'",
                      timeout=5)
        plays = page.evaluate("fetch('/standings.json?song=0').then(r => r.json())"
                              ".then(d => d.songs[0].rows.length)")
        self.assertEqual(shown(page), [0, 0])  # the song boards go on
        self.assertEqual(page.evaluate("document.querySelector('#latest li .rank').textContent"),
                         f"{plays}位")  # the lowest percentage of song 0
    def test_newest_comes_up_highlighted_and_moves_show(self):
        server = self.serve(contest(25))
        page = self.open(server, "/board?pace=3600")
        key(page, "ArrowRight")
        key(page, "ArrowRight")
        page.wait_for("document.body.dataset.page === '2'")
        # Between the 15th and the 16th: rank 16, on the second page.
        self.append(entry("ニューカマー", 95 - 14.5, [20, 21, 22]))
        page.wait_for("document.querySelector('#rows > li.newest') !== null", timeout=5)
        self.assertEqual(shown(page), [-1, 1])
        newest = page.evaluate("document.querySelector('#rows > li.newest').textContent")
        self.assertIn("ニューカマー", newest)
        self.assertEqual(page.evaluate("document.querySelector('#rows > li.newest').dataset.rank"),
                         "16")
        # The rows it pushed down show it.
        marks = page.evaluate("[...document.querySelectorAll('#rows > li')].map("
                              "li => li.querySelector('.move').textContent)")
        self.assertEqual(marks[6:], ["▼1"] * 4)
        self.assertEqual(marks[:6], [""] * 6)
        self.assertEqual(page.evaluate("document.querySelector('#latest li.newest .rank')"
                                       ".textContent"), "16位")
        # Its page holds while it is highlighted.
        self.assertEqual(page.evaluate("document.body.dataset.ms"), "10000")
        self.assert_clean(page)
        page.screenshot(os.path.join(SHOTS, "board-web-newest.png"))


class Stages(Base):
    def test_the_cut_on_the_board_the_overlay_and_the_page(self):
        tie = (web.line("Ann", 0, 60000, 1, 60000, 2, 50000) +
               web.line("Bob", 0, 50000, 1, 50000, 2, 40000) +
               web.line("Cy", 0, 50000, 1, 50000, 2, 40000) +
               web.line("Dee", 0, 40000, 1, 40000, 2, 30000) +
               web.line("Eve", 0, 30000, 1, 30000, 2, 20000))
        server = self.serve(tie, "--advance", "2", "--title", "予選 <b>A</b> 組")
        cut = """[...document.querySelectorAll(%s)].map(li => [li.classList.contains('advancing'),
                   li.classList.contains('cut')])"""
        expected = [[True, False], [True, False], [True, True], [False, False], [False, False]]
        for path, rows_selector, shot in [("/board", "#rows > li", "board-web-cut.png"),
                                          ("/overlay", ".entry", "web-overlay-cut.png"),
                                          ("/", ".entry", "web-page-cut.png")]:
            with self.subTest(path=path):
                page = self.open(server, path)
                page.wait_for("document.querySelectorAll(%s).length === 5"
                              % json.dumps(rows_selector))
                self.assertEqual(page.evaluate(cut % json.dumps(rows_selector)), expected)
                # The title as text.
                self.assertTrue(page.evaluate("document.getElementById('title').textContent")
                                .startswith("予選 <b>A</b> 組"))
                self.assertEqual(page.evaluate("document.querySelectorAll('#title b').length"), 0)
                # The line is drawn: below the third row, in the accent colour.
                self.assert_clean(page)
                self.settle(page)
                page.screenshot(os.path.join(SHOTS, shot))


class Audience(Base):
    def test_no_diagnostics_unless_the_organiser_asks(self):
        good = web.line("Ann", 0, 60000, 1, 60000, 2, 50000)
        # A total edited by hand: the line is warned.
        damaged = bytearray(web.line("Hand", 0, 50000, 1, 50000, 2, 40000))
        damaged[1] = ord("8") if damaged[1] == ord("9") else ord("9")
        server = self.serve(good + bytes(damaged))
        for path, selector in [("/", ".entry"), ("/board", "#rows > li"), ("/overlay", ".entry")]:
            with self.subTest(path=path):
                page = self.open(server, path)
                page.wait_for("document.querySelectorAll(%s).length === 2" % json.dumps(selector))
                self.assertNotIn("※", page.evaluate("document.body.textContent"))
                self.assertNotIn("警告", page.evaluate("document.body.textContent"))
        # For the organiser, the mark beside the total, never over it (phone and desktop).
        for size in [(390, 844), (1920, 1080)]:
            with self.subTest(size=size):
                page = self.open(server, "/?organiser=1", size=size)
                page.wait_for("document.querySelector('.warned') !== null")
                box = page.evaluate("""(() => {
                  const total = [...document.querySelectorAll('.entry .total')]
                    .find(t => t.querySelector('.warned'));
                  const range = document.createRange();
                  range.selectNodeContents(total.firstChild);
                  const text = range.getBoundingClientRect();
                  const mark = total.querySelector('.warned').getBoundingClientRect();
                  return [text.right, mark.left];
                })()""")
                self.assertLessEqual(box[0], box[1] + 0.5)
                self.settle(page)
                page.screenshot(os.path.join(SHOTS, f"web-page-organiser-{size[0]}.png"))

    def test_the_overlay_waits_without_an_empty_panel_and_takes_a_title(self):
        server = self.serve(b"")
        page = self.open(server, "/overlay")
        self.assertTrue(page.evaluate("document.querySelector('.panel').hidden"))
        self.assertEqual(page.evaluate("document.querySelector('.panel').getBoundingClientRect()"
                                       ".height"), 0)
        self.append(web.line("First", 1, 40000, 2, 40000, 3, 40000))
        page.wait_for("!document.querySelector('.panel').hidden", timeout=5)
        # ?song= takes a title as quelmar-standings --song does; the strip shows that song's rank.
        self.append(web.line("Second", 5, 50000, 1, 60000, 6, 40000))
        title = "夏色Signal"  # song 1 of the table
        page = self.open(server, "/overlay?song=" + urllib.parse.quote(title))
        page.wait_for("document.querySelectorAll('.entry').length === 2")
        self.assertIn(title, page.evaluate("document.getElementById('title').textContent"))
        latest = page.evaluate("[...document.querySelectorAll('#latest span')]"
                               ".map(s => s.textContent)")
        self.assertEqual(latest[1:3], ["1", "Second"])
        self.assert_clean(page)
        page = self.open(server, "/?song=" + urllib.parse.quote(title))
        page.wait_for("document.querySelectorAll('.entry').length === 2")
        self.assertEqual(page.evaluate("document.querySelector('#latest .total').textContent"),
                         page.evaluate("document.querySelector('.entry .total').textContent"))


class Paper(Base):
    def pdf(self, server, path, name):
        page = self.open(server, path, ready="document.body.dataset.ready === '1'")
        self.assert_clean(page)
        out = os.path.join(self.dir.name, name)
        page.pdf(out)
        info = subprocess.run(["pdfinfo", "-f", "1", "-l", "1000", out], check=True,
                              stdout=subprocess.PIPE, text=True).stdout
        sizes = re.findall(r"Page +\d+ size: +([\d.]+) x ([\d.]+)", info)
        pages = []
        for n in range(1, len(sizes) + 1):
            pages.append(subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), "-layout", out,
                                         "-"], check=True, stdout=subprocess.PIPE,
                                        text=True).stdout)
        return (out, [(round(float(w)), round(float(h))) for w, h in sizes],
                [p.replace("\u3000", " ") for p in pages])

    def picture(self, pdf, page, name):
        stem = os.path.join(self.dir.name, "page")
        subprocess.run(["pdftoppm", "-r", "60", "-png", "-f", str(page), "-l", str(page),
                        "-singlefile", pdf, stem], check=True)
        shutil.copy(stem + ".png", os.path.join(SHOTS, name))

    def test_the_standings_print_on_a4_with_the_header_on_every_page(self):
        names = [f"選手{i:02d}" for i in range(69)] + [web.HOSTILE]
        data = b"".join(entry(n, 95 - i, [(i * 7) % 62, (i * 11 + 3) % 62, (i * 5 + 9) % 62])
                        for i, n in enumerate(names))
        server = self.serve(data, "--title", "春の大会", "--advance", "8")
        pdf, sizes, pages = self.pdf(server, "/print", "standings.pdf")
        self.assertGreater(len(pages), 1)
        self.assertEqual(set(sizes), {(595, 842)})  # A4 portrait, in points
        for n, text in enumerate(pages):
            with self.subTest(page=n + 1):
                self.assertIn("春の大会", text)
                self.assertRegex(text, r"順位 +名前 +合計")
                self.assertIn("印刷 ", text)
        for rank, n in enumerate(names, 1):
            # Each name once, on one page with its rank and total: no row split across two.
            row = re.compile(r"(^| )%d +%s +\d+\.\d{4}" % (rank, re.escape(n)), re.M)
            self.assertEqual(sum(len(row.findall(p)) for p in pages), 1, n)
        self.picture(pdf, 1, "print-standings-1.png")
        self.picture(pdf, len(pages), "print-standings-last.png")

        # With every played song's board too.
        pdf, sizes, pages = self.pdf(server, "/print?songs=1", "songs.pdf")
        whole = "".join(pages)
        self.assertIn("曲別順位 — Hello, 月曜日", whole)  # song 0, played by the first entry
        self.assertRegex(whole, r"順位 +名前 +スコア +達成率")

    def test_certificates_one_landscape_page_each(self):
        tie = (web.line("Ann", 0, 60000, 1, 60000, 2, 50000) +
               web.line("Bob", 0, 50000, 1, 50000, 2, 40000) +
               web.line("Cy", 0, 50000, 1, 50000, 2, 40000) +
               web.line("Dee", 0, 40000, 1, 40000, 2, 30000) +
               web.line(NAMES[5], 0, 30000, 1, 30000, 2, 20000))
        server = self.serve(tie, "--title", "春の大会")
        pdf, sizes, pages = self.pdf(server, "/print/certificates?top=3", "certificates.pdf")
        # Ranks 1, 2 and 2: a tie shares its place, and each gets one.
        self.assertEqual(sizes, [(842, 595)] * 3)
        for text, (name, place) in zip(pages, [("Ann", 1), ("Bob", 2), ("Cy", 2)]):
            with self.subTest(name=name):
                self.assertIn(name, text)
                self.assertIn(f"第{place}位", text)
                self.assertIn("春の大会", text)
                self.assertIn("賞", text)
                self.assertIn("Hello, 月曜日", text)
                self.assertRegex(text, r"\d{4}年\d{1,2}月\d{1,2}日")
        self.picture(pdf, 1, "print-certificate-1.png")
        # A long name still fits its page.
        pdf, sizes, pages = self.pdf(server, "/print/certificates?top=5", "all.pdf")
        self.assertEqual(len(sizes), 5)
        self.picture(pdf, 5, "print-certificate-long-name.png")


if __name__ == "__main__":
    if cdp.find_chromium() is None or shutil.which("pdftotext") is None:
        print("chromium or poppler-utils is not installed (scripts/install-deps installs them)")
        sys.exit(1)
    unittest.main(verbosity=2)
