#include "board/painting.h"

#include "board/board_table_model.h"
#include "contest/contest.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace quelmar::board {

QFont FittedFont(const QRect& box, const QString& text, const TextStyle& style) {
    int pixels = std::max(style.maxPixels, 1);
    QFont font = BoardFont(pixels, style.bold);
    while (pixels > style.minPixels && QFontMetrics(font).horizontalAdvance(text) > box.width()) {
        pixels = std::max(style.minPixels, pixels * 9 / 10);
        font = BoardFont(pixels, style.bold);
    }
    return font;
}

TextStyle NameStyle(int rowHeight) {
    return {rowHeight * 52 / 100, rowHeight * 36 / 100, false, Qt::AlignLeft | Qt::AlignVCenter};
}

SongCell SongCellLayout(const QRect& cell) {
    // Less side room than the other cells: titles are long.
    const int h = cell.height();
    const QRect inner = cell.adjusted(h / 10, 0, -h / 10, 0);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    return {QRect(inner.left(), cell.top() + h * 4 / 100, inner.width(), h * 48 / 100),
            {h * 40 / 100, h * 28 / 100, false, right},
            QRect(inner.left(), cell.top() + h * 52 / 100, inner.width(), h * 44 / 100),
            {h * 40 / 100, h * 24 / 100, true, right}};
}

void DrawFitted(QPainter& painter, const QRect& box, const QString& text, const TextStyle& style,
                const QColor& colour) {
    if (box.width() <= 0 || box.height() <= 0 || text.isEmpty()) {
        return;
    }
    const QFont font = FittedFont(box, text, style);
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, int(style.align | Qt::TextSingleLine), shown);
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    const QRect cell = option.rect;
    const int h = cell.height();
    const bool newest = index.data(BoardTableModel::NewestRole).toBool();
    painter->save();
    painter->fillRect(cell, newest            ? m_palette.highlight
                            : index.row() % 2 ? m_palette.stripe
                                              : m_palette.background);
    const QColor text = newest ? m_palette.highlightText : m_palette.text;
    const QColor dim = newest ? m_palette.highlightText : m_palette.dimText;
    const QRect inner = cell.adjusted(h / 6, 0, -h / 6, 0);
    const auto* model = qobject_cast<const BoardTableModel*>(index.model());
    const bool overall = model == nullptr || model->board() == standings::Contest::kOverall;
    const int column = index.column();
    const QString value = index.data().toString();
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

    if (overall && column >= BoardTableModel::Song1) {
        const SongCell song = SongCellLayout(cell);
        DrawFitted(*painter, song.title, index.data(BoardTableModel::TitleRole).toString(),
                   song.titleStyle, dim);
        DrawFitted(*painter, song.value, value, song.valueStyle, text);
    } else if (column == BoardTableModel::Rank) {
        // The move, if the row moved lately, to the left of the rank it led to.
        const int move = index.data(BoardTableModel::RankMoveRole).toInt();
        const int half = inner.width() / 2;
        if (move != 0) {
            const QRect markBox(inner.left(), inner.top(), half - h / 12, inner.height());
            const QString mark = QString::fromUtf8(move > 0 ? "▲%1" : "▼%1").arg(std::abs(move));
            DrawFitted(*painter, markBox, mark, {h * 36 / 100, h * 20 / 100, true, right},
                       newest     ? text
                       : move > 0 ? m_palette.up
                                  : m_palette.down);
        }
        const bool podium = value.toInt() <= 3 && !newest;
        const QRect rankBox(inner.left() + half, inner.top(), inner.width() - half, inner.height());
        DrawFitted(*painter, rankBox, value, {h * 56 / 100, h * 30 / 100, true, right},
                   podium ? m_palette.accent : text);
    } else if (column == BoardTableModel::Name) {
        DrawFitted(*painter, inner, value, NameStyle(h), text);
    } else {
        // A total with its tie-break digits is longer: it gets smaller, never cut.
        DrawFitted(*painter, inner, value, {h * 52 / 100, h * 20 / 100, true, right}, text);
    }
    // The rows that go on to the next round: a bar before the rank, and a line below the last.
    if (column == BoardTableModel::Rank && index.data(BoardTableModel::AdvancingRole).toBool()) {
        painter->fillRect(QRect(cell.left(), cell.top(), std::max(2, h / 12), h), m_palette.accent);
    }
    if (index.data(BoardTableModel::CutRole).toBool()) {
        const int thickness = std::max(2, h / 14);
        painter->fillRect(
            QRect(cell.left(), cell.bottom() + 1 - thickness, cell.width(), thickness),
            m_palette.accent);
    }
    painter->restore();
}

} // namespace quelmar::board
