// Dialog units and the dialog font: how a template's sizes become pixels.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

struct DialogTemplate;

struct DialogBaseUnits {
    int cx; // average character width of the dialog font, in pixels
    int cy; // character height of the dialog font, in pixels
};

// a * b / c rounded half away from zero, in 64 bits; -1 for c == 0.
int MulDiv(int a, int b, int c);

// The installed family that stands in for a Windows font ("MS UI Gothic" is
// drawn with a Japanese Gothic of fonts-noto-cjk); other names stay.
QString SubstituteFontFamily(const QString& family);

// The font of a template: the substituted family at its point size taken at
// 96 dots per inch, so the pixel size is the one Windows uses.
QFont DialogTemplateFont(const DialogTemplate& tmpl);

// Width of the 52 Latin letters / 26, halved with rounding up, and the font
// height: the base units Windows takes from a dialog's font.
DialogBaseUnits MeasureBaseUnits(const QFont& font);

// A rectangle in dialog units in pixels: x and width by cx / 4, y and height
// by cy / 8, each rounded by MulDiv on its own.
QRect DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits units);
