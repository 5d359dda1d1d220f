// Drawing the board's texts: each at the largest size that fits its box, down
// to a floor, and elided below that, so nothing is cut or runs into the next
// column however long a name is.
#pragma once

#include "board/theme.h"

#include <QStyledItemDelegate>

class QPainter;

namespace quelmar::board {

struct TextStyle {
    int maxPixels;
    int minPixels;
    bool bold = false;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
};

void DrawFitted(QPainter& painter, const QRect& box, const QString& text, const TextStyle& style,
                const QColor& colour);

// Paints the cells of a BoardTableModel: stripes, the newest row's highlight,
// the top three ranks in the accent colour with a recent move beside the rank
// (▲2, ▼1), a song's title above its percentage.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(const Palette& palette, QObject* parent)
        : QStyledItemDelegate(parent), m_palette(palette) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    Palette m_palette;
};

} // namespace quelmar::board
