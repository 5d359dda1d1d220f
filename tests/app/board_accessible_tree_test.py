"""The live board's standings as a screen reader reads them over AT-SPI: a
table whose rows read rank, name and total, in rank order.

Run inside dbus-run-session, like accessible_tree_test.py.

    board_accessible_tree_test.py QUELMAR_BOARD SONGS_TSV
"""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))

import atspi_session as at  # noqa: E402
from atspi_session import Atspi, Failure  # noqa: E402

IDEOGRAPHIC_SPACE = "\u3000"


def song_table(path):
    songs = []
    with open(path, encoding="utf-8") as tsv:
        for line in tsv:
            if line.startswith("#") or not line.strip():
                continue
            _, _, maximum, title = line.rstrip("\n").split("\t")
            songs.append((title, int(maximum)))
    return songs


def result_line(name, plays):
    """A line as the score sheet writes it; every play is 0 % or 100 %, so
    every percentage and the total are exact."""
    percents = [100.0 if score == maximum else 0.0 for _, score, maximum in plays]
    total = sum(percents) / 3
    slots = IDEOGRAPHIC_SPACE.join("%s %d/%d(%6.2f)" % (title, score, maximum, percent)
                                   for (title, score, maximum), percent in zip(plays, percents))
    return ("%8.4f %s%s%s\n" % (total, name, IDEOGRAPHIC_SPACE, slots)).encode("cp932")


def find_table(node):
    if node.get_role_name() == "table":
        return node
    for child in at.children(node):
        found = find_table(child)
        if found is not None:
            return found
    return None


def cell_text(table, row, column):
    cell = Atspi.Table.get_accessible_at(table, row, column)
    if cell is None:
        return ""
    text = at.text_of(cell)
    return cell.get_name() or text or ""


def number(text):
    match = re.search(r"\d+(\.\d+)?", text)
    if match is None:
        raise Failure("no number in %r" % text)
    return float(match.group(0))


def main():
    board, songs_tsv = sys.argv[1], sys.argv[2]
    (a, ma), (b, mb), (c, mc) = song_table(songs_tsv)[:3]
    # name, the plays, and the rank and total the board must read.
    contest = [
        ("一ノ瀬 ハルカ", [(a, ma, ma), (b, 0, mb), (c, 0, mc)], 3, 33.3333),
        ("二宮 ソウタ", [(a, ma, ma), (b, mb, mb), (c, mc, mc)], 1, 100.0),
        ("三浦 ミオ", [(a, ma, ma), (b, mb, mb), (c, 0, mc)], 2, 66.6667),
    ]
    expected = sorted(contest, key=lambda entry: entry[2])
    with tempfile.TemporaryDirectory() as folder, at.Session() as session:
        results = os.path.join(folder, "results.txt")
        with open(results, "wb") as f:
            for name, plays, _, _ in contest:
                f.write(result_line(name, plays))
        process = session.start([board, results])
        try:
            app = at.application_of(process)
            table = at.wait_for("the standings table",
                                lambda: next(filter(None, map(find_table, at.children(app))), None))
            at.wait_for("the three entries", lambda: Atspi.Table.get_n_rows(table) >= 3)
            columns = [Atspi.Table.get_column_description(table, col) or
                       (Atspi.Table.get_column_header(table, col) or table).get_name()
                       for col in range(3)]
            print("columns: " + " | ".join(columns))
            if not all(columns):
                raise Failure("a column without a header: %r" % columns)
            for row, (name, _, rank, total) in enumerate(expected):
                cells = [cell_text(table, row, col) for col in range(3)]
                print("row %d: %s" % (row + 1, " | ".join(cells)))
                if int(number(cells[0])) != rank or cells[1] != name or \
                        abs(number(cells[2]) - total) > 0.01:
                    raise Failure("row %d reads %r, expected rank %d, %s, %s" %
                                  (row + 1, cells, rank, name, total))
        finally:
            process.terminate()
            process.wait()


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
