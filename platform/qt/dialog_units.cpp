#include "platform/qt/dialog_units.h"

#include "res/dialog_template.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const long long product = static_cast<long long>(a) * b;
    const long long half = (c < 0 ? -c : c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const long long magnitude = (product < 0 ? -product : product) + half;
    const long long quotient = magnitude / (c < 0 ? -c : c);
    return static_cast<int>(negative ? -quotient : quotient);
}

QString SubstituteFontFamily(const QString& family) {
    if (family.compare(QLatin1String("MS UI Gothic"), Qt::CaseInsensitive) != 0) {
        return family;
    }
    // Proportional Japanese Gothics, the fonts-noto-cjk one first.
    static const char* const kCandidates[] = {"Noto Sans CJK JP", "Noto Sans JP", "IPAPGothic",
                                              "VL PGothic",       "TakaoPGothic", "IPAGothic"};
    const QStringList installed = QFontDatabase::families();
    for (const char* candidate : kCandidates) {
        if (installed.contains(QLatin1String(candidate), Qt::CaseInsensitive)) {
            return QLatin1String(candidate);
        }
    }
    return family;
}

QFont DialogTemplateFont(const DialogTemplate& tmpl) {
    QFont font(SubstituteFontFamily(QString::fromUtf8(tmpl.pszFontName)));
    font.setPixelSize(MulDiv(tmpl.nPointSize, 96, 72));
    font.setWeight(tmpl.nWeight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(tmpl.bItalic);
    return font;
}

DialogBaseUnits MeasureBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits units) {
    return {MulDiv(x, units.cx, 4), MulDiv(y, units.cy, 8), MulDiv(cx, units.cx, 4),
            MulDiv(cy, units.cy, 8)};
}
