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
// The font DrawFitted draws `text` in: the largest that fits the box's width,
// or the floor.
QFont FittedFont(const QRect& box, const QString& text, const TextStyle& style);

// A name's type in a row `rowHeight` high.
TextStyle NameStyle(int rowHeight);
// A song's cell on the standings: its title above its percentage, the title
// about the size of a name so that it reads from the back of a hall.
struct SongCell {
    QRect title;
    TextStyle titleStyle;
    QRect value;
    TextStyle valueStyle;
};
SongCell SongCellLayout(const QRect& cell);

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
