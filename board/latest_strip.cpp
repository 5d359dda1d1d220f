#include "board/latest_strip.h"

#include "board/contest_feed.h"
#include "board/painting.h"
#include "logic/cp932.h"

#include <QPainter>

namespace quelmar::board {

LatestStrip::LatestStrip(const ContestFeed& feed, const Palette& palette, QWidget* parent)
    : QWidget(parent), m_feed(feed), m_palette(palette) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

std::vector<LatestStrip::Cell> LatestStrip::cells() const {
    std::vector<Cell> out;
    const standings::Contest& contest = m_feed.contest();
    for (const LatestEntry& e : m_feed.latest()) {
        Cell cell;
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

void LatestStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_palette.stripe);
    const int h = height();
    const int gap = h / 8;
    const QRect labelBox(gap, 0, h * 13 / 10, h);
    DrawFitted(painter, labelBox, QString::fromUtf8("最新"), {h * 36 / 100, h / 5, true},
               m_palette.dimText);
    const std::vector<Cell> all = cells();
    const int left = labelBox.right() + gap;
    const int width = (this->width() - left) / int(ContestFeed::kLatestCount);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Cell& c = all[i];
        const QRect box(left + int(i) * width, gap, width - gap, h - 2 * gap);
        if (c.newest) {
            painter.fillRect(box, m_palette.highlight);
        }
        const QColor ink = c.newest ? m_palette.highlightText : m_palette.text;
        const QRect inner = box.adjusted(gap, 0, -gap, 0);
        // The rank, then the total on the right, the name between them.
        const int numberWidth = inner.width() * 30 / 100;
        const QRect rankBox(inner.left(), inner.top(), inner.width() * 22 / 100, inner.height());
        const QRect totalBox(inner.right() - numberWidth, inner.top(), numberWidth, inner.height());
        const QRect nameBox(rankBox.right() + gap / 2, inner.top(),
                            totalBox.left() - rankBox.right() - gap, inner.height());
        DrawFitted(painter, rankBox, c.rank, {h * 34 / 100, h / 5, true}, ink);
        DrawFitted(painter, nameBox, c.name, {h * 34 / 100, h / 4, false}, ink);
        DrawFitted(painter, totalBox, c.total,
                   {h * 34 / 100, h / 5, true, Qt::AlignRight | Qt::AlignVCenter}, ink);
    }
}

} // namespace quelmar::board
