// The strip of the latest entries, newest first: rank now, name and total; on a song's board
// the latest plays of that song, each with its rank and percentage there.
// Each cell is as wide as its texts need while they all fit, so that with few
// entries the names show whole; when they do not, the room left by the ranks
// and totals goes to the names, a short name taking no more than it needs,
// and only a name that does not fit even in smaller type is cut.
#pragma once

#include "board/theme.h"

#include <QWidget>

namespace quelmar::board {

class ContestFeed;

class LatestStrip : public QWidget {
    Q_OBJECT

public:
    LatestStrip(const ContestFeed& feed, const Palette& palette, QWidget* parent = nullptr);

    // The board shown: standings::Contest::kOverall (the default) or a song.
    void setBoard(int board);

    // The cells' texts as shown, newest first, for tests: "rank name total".
    QStringList texts() const;
    // Where each cell goes and its name as drawn (whole, or cut with "…"),
    // newest first, for tests.
    struct Shown {
        QRect box;
        QString name;
    };
    std::vector<Shown> shown() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Cell {
        QString rank;
        QString name;
        QString total;
        bool newest = false;
    };
    std::vector<Cell> cells() const;
    struct Placed {
        Cell cell;
        QRect box;
        QRect rank;
        QRect name;
        QRect total;
    };
    std::vector<Placed> place() const;

    const ContestFeed& m_feed;
    Palette m_palette;
    int m_board;
};

} // namespace quelmar::board
