#include "board/latest_strip.h"

#include "board/contest_feed.h"
#include "board/painting.h"
#include "logic/cp932.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quelmar::board {

namespace {

TextStyle RankStyle(int h) {
    return {h * 34 / 100, h / 5, true};
}

TextStyle NameStyleOf(int h) {
    return {h * 34 / 100, h / 4, false};
}

TextStyle TotalStyle(int h) {
    return {h * 34 / 100, h / 5, true, Qt::AlignRight | Qt::AlignVCenter};
}

// The width of a text at its style's full size, rounded up: eliding goes by
// the fractions.
int Advance(const QString& text, const TextStyle& style) {
    return int(
        std::ceil(QFontMetricsF(BoardFont(style.maxPixels, style.bold)).horizontalAdvance(text)));
}

} // namespace

LatestStrip::LatestStrip(const ContestFeed& feed, const Palette& palette, QWidget* parent)
    : QWidget(parent), m_feed(feed), m_palette(palette), m_board(standings::Contest::kOverall) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LatestStrip::setBoard(int board) {
    if (board != m_board) {
        m_board = board;
        update();
    }
}

std::vector<LatestStrip::Cell> LatestStrip::cells() const {
    std::vector<Cell> out;
    const standings::Contest& contest = m_feed.contest();
    for (const LatestEntry& e : m_feed.latest()) {
        Cell cell;
        if (m_board != standings::Contest::kOverall) {
            // Its play of the song, where it stands on the song's board; none: not in the strip.
            if (!e.row || *e.row >= contest.RowCount()) {
                continue;
            }
            const standings::Entry& entry = *contest.RowAt(*e.row).entry;
            int slot = 0;
            while (slot < 3 && entry.Song(slot) != m_board) {
                ++slot;
            }
            if (slot == 3) {
                continue;
            }
            const std::size_t at =
                contest.PositionOf(standings::Board::KeyOf(entry, 0, slot), m_board);
            if (at >= contest.RowCount(m_board) || contest.RowAt(at, m_board).entry != &entry) {
                continue;
            }
            const standings::Row row = contest.RowAt(at, m_board);
            out.push_back({QString::fromUtf8("%1位").arg(row.rank),
                           QString::fromStdString(Cp932ToUtf8(e.name)),
                           QString::fromStdString(row.valueText), m_feed.isNewest(entry)});
            continue;
        }
        if (e.row && *e.row < contest.RowCount()) {
            const standings::Row row = contest.RowAt(*e.row);
            cell.rank = QString::fromUtf8("%1位").arg(row.rank);
            cell.newest = m_feed.isNewest(*row.entry);
        } else {
            cell.rank = QString::fromUtf8("—");
        }
        cell.name = QString::fromStdString(Cp932ToUtf8(e.name));
        cell.total = QString::fromStdString(e.total);
        out.push_back(cell);
    }
    return out;
}

QStringList LatestStrip::texts() const {
    QStringList out;
    for (const Cell& c : cells()) {
        out << c.rank + QLatin1Char(' ') + c.name + QLatin1Char(' ') + c.total;
    }
    return out;
}

std::vector<LatestStrip::Placed> LatestStrip::place() const {
    const int h = height();
    const int gap = h / 8;
    const int left = gap + h * 13 / 10 + gap; // after the label
    const int room = width() - left - gap;
    const TextStyle rankStyle = RankStyle(h);
    const TextStyle nameStyle = NameStyleOf(h);
    const TextStyle totalStyle = TotalStyle(h);
    std::vector<Placed> out;
    for (Cell& cell : cells()) {
        out.push_back({std::move(cell), {}, {}, {}, {}});
    }
    const std::size_t count = out.size();
    if (count == 0) {
        return out;
    }
    // Each cell: a margin, the rank, a gap, the name, a gap, the total, a margin.
    std::vector<int> rankWidth(count);
    std::vector<int> totalWidth(count);
    std::vector<int> nameWidth(count);
    int fixed = gap * int(count - 1);
    for (std::size_t i = 0; i < count; ++i) {
        rankWidth[i] = Advance(out[i].cell.rank, rankStyle);
        totalWidth[i] = Advance(out[i].cell.total, totalStyle);
        nameWidth[i] = Advance(out[i].cell.name, nameStyle);
        fixed += rankWidth[i] + totalWidth[i] + 4 * gap;
    }
    std::vector<int> nameRoom(count);
    if (fixed > room) {
        // Too narrow even for the numbers: five equal cells, as many as come.
        const int cellWidth = room / int(ContestFeed::kLatestCount) - gap;
        for (std::size_t i = 0; i < count; ++i) {
            const int inner = cellWidth - 2 * gap;
            rankWidth[i] = inner * 22 / 100;
            totalWidth[i] = inner * 30 / 100;
            nameRoom[i] = std::max(0, inner - rankWidth[i] - totalWidth[i] - 2 * gap);
        }
    } else {
        // The names share what is left, the shortest first: none takes more
        // than it needs or than an even share of what the others left.
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return nameWidth[a] < nameWidth[b]; });
        int spare = room - fixed;
        int sharing = int(count);
        for (const std::size_t i : order) {
            nameRoom[i] = std::min(nameWidth[i], spare / sharing);
            spare -= nameRoom[i];
            --sharing;
        }
    }
    int x = left;
    for (std::size_t i = 0; i < count; ++i) {
        Placed& p = out[i];
        const int top = gap;
        const int inner = h - 2 * gap;
        p.rank = QRect(x + gap, top, rankWidth[i], inner);
        p.name = QRect(p.rank.x() + p.rank.width() + gap, top, nameRoom[i], inner);
        p.total = QRect(p.name.x() + p.name.width() + gap, top, totalWidth[i], inner);
        p.box = QRect(x, top, p.total.x() + p.total.width() + gap - x, inner);
        x += p.box.width() + gap;
    }
    return out;
}

std::vector<LatestStrip::Shown> LatestStrip::shown() const {
    std::vector<Shown> out;
    const TextStyle style = NameStyleOf(height());
    for (const Placed& p : place()) {
        // As DrawFitted draws it.
        const QFont font = FittedFont(p.name, p.cell.name, style);
        out.push_back(
            {p.box, QFontMetrics(font).elidedText(p.cell.name, Qt::ElideRight, p.name.width())});
    }
    return out;
}

void LatestStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_palette.stripe);
    const int h = height();
    const int gap = h / 8;
    const QRect labelBox(gap, 0, h * 13 / 10, h);
    DrawFitted(painter, labelBox, QString::fromUtf8("最新"), {h * 36 / 100, h / 5, true},
               m_palette.dimText);
    for (const Placed& p : place()) {
        // On the window's background, so that where a cell ends shows.
        painter.fillRect(p.box, p.cell.newest ? m_palette.highlight : m_palette.background);
        const QColor ink = p.cell.newest ? m_palette.highlightText : m_palette.text;
        DrawFitted(painter, p.rank, p.cell.rank, RankStyle(h), ink);
        DrawFitted(painter, p.name, p.cell.name, NameStyleOf(h), ink);
        DrawFitted(painter, p.total, p.cell.total, TotalStyle(h), ink);
    }
}

} // namespace quelmar::board
