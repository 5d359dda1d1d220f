// The strip of the latest entries, newest first: rank now, name and total.
#pragma once

#include "board/theme.h"

#include <QWidget>

namespace quelmar::board {

class ContestFeed;

class LatestStrip : public QWidget {
    Q_OBJECT

public:
    LatestStrip(const ContestFeed& feed, const Palette& palette, QWidget* parent = nullptr);

    // The cells' texts as shown, newest first, for tests: "rank name total".
    QStringList texts() const;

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

    const ContestFeed& m_feed;
    Palette m_palette;
};

} // namespace quelmar::board
