// Colours and type of the board. Both themes are high-contrast (text on
// background well above 7:1) and the newest entry's highlight is a strong
// colour of its own, readable from the back of a room.
#pragma once

#include "board/options.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace quelmar::board {

struct Palette {
    QColor background;
    QColor text;
    QColor dimText;   // song titles, the header, the status line
    QColor stripe;    // every other row
    QColor highlight; // the newest entry's row
    QColor highlightText;
    QColor accent;  // the top three ranks
    QColor warning; // the status line when lines were skipped or files are missing
    QColor up;      // a rank's move up (▲2), and down (▼1)
    QColor down;
};

Palette PaletteFor(Theme theme);

// The Japanese Gothic the score sheet draws with (fonts-noto-cjk), at `pixels`.
QFont BoardFont(int pixels, bool bold = false);

} // namespace quelmar::board
