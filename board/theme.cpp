#include "board/theme.h"

#include <QFontDatabase>
#include <QStringList>

namespace quelmar::board {

Palette PaletteFor(Theme theme) {
    if (theme == Theme::Light) {
        return {QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x00, 0x00), QColor(0x30, 0x30, 0x30),
                QColor(0xEC, 0xEF, 0xF4), QColor(0xFF, 0xD4, 0x00), QColor(0x00, 0x00, 0x00),
                QColor(0x00, 0x3C, 0xA0), QColor(0xB0, 0x00, 0x00), QColor(0x00, 0x6E, 0x1C),
                QColor(0xB0, 0x00, 0x00)};
    }
    return {QColor(0x00, 0x00, 0x00), QColor(0xFF, 0xFF, 0xFF), QColor(0xD0, 0xD0, 0xD0),
            QColor(0x1A, 0x1A, 0x22), QColor(0xFF, 0xD4, 0x00), QColor(0x00, 0x00, 0x00),
            QColor(0x7F, 0xD4, 0xFF), QColor(0xFF, 0x80, 0x80), QColor(0x6B, 0xE6, 0x75),
            QColor(0xFF, 0x80, 0x80)};
}

QFont BoardFont(int pixels, bool bold) {
    // The family the score sheet's "MS UI Gothic" stands in with.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* candidate : {"Noto Sans CJK JP", "Noto Sans JP", "IPAPGothic"}) {
            if (installed.contains(QLatin1String(candidate), Qt::CaseInsensitive)) {
                return QString::fromLatin1(candidate);
            }
        }
        return QString();
    }();
    QFont font(family);
    font.setPixelSize(std::max(1, pixels));
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace quelmar::board
