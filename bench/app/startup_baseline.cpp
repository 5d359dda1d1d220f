// The baseline for quelmar's start-up: a bare Qt dialog with the score
// sheet's 28 controls at their places, its lists filled with 62 items, and
// nothing else.
#include "bench/app/first_paint_probe.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Dialog units of the score sheet's template at 8 points: about 1.75 pixels
// across and 2 down.
QRect Place(int x, int y, int w, int h) {
    return QRect(x * 7 / 4, y * 2, w * 7 / 4, h * 2);
}

template <class T>
T* Add(QDialog* dialog, int x, int y, int w, int h, const char* text = nullptr) {
    T* widget = new T(dialog);
    widget->setGeometry(Place(x, y, w, h));
    if constexpr (!std::is_same_v<T, QComboBox> && !std::is_same_v<T, QLineEdit>) {
        widget->setText(QString::fromUtf8(text != nullptr ? text : ""));
    }
    return widget;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle("Quelmar");
    dialog.setFixedSize(Place(0, 0, 376, 175).size());

    Add<QLineEdit>(&dialog, 50, 11, 145, 14);
    for (int i = 0; i < 3; ++i) {
        auto* combo = Add<QComboBox>(&dialog, 60, 46 + 24 * i, 135, 14);
        for (int n = 0; n < 62; ++n) {
            combo->addItem(QString::fromUtf8("曲 %1").arg(n));
        }
        combo->setCurrentIndex(-1);
    }
    for (int i = 0; i < 3; ++i) {
        Add<QPushButton>(&dialog, 195, 46 + 24 * i, 12, 14);
    }
    for (int i = 0; i < 3; ++i) {
        Add<QLineEdit>(&dialog, 215, 46 + 24 * i, 40, 14)->setText("0");
    }
    Add<QPushButton>(&dialog, 60, 154, 50, 14, "クリア");
    Add<QPushButton>(&dialog, 167, 154, 97, 14, "結果を出力")->setDefault(true);
    Add<QPushButton>(&dialog, 319, 152, 50, 16, "終了");
    const char* labels[] = {"１曲目", "２曲目", "３曲目", "合計"};
    for (int i = 0; i < 4; ++i) {
        Add<QLabel>(&dialog, 30, 49 + 24 * i + (i == 3 ? 5 : 0), 26, 12, labels[i]);
    }
    for (int i = 0; i < 3; ++i) {
        Add<QLabel>(&dialog, 264, 47 + 24 * i, 8, 13, "／");
    }
    for (int column : {275, 329}) {
        for (int i = 0; i < 3; ++i) {
            auto* box = Add<QLineEdit>(&dialog, column, 46 + 24 * i, 40, 14);
            box->setReadOnly(true);
            box->setText("0");
        }
    }
    Add<QLineEdit>(&dialog, 329, 124, 40, 14)->setReadOnly(true);
    Add<QLabel>(&dialog, 30, 14, 20, 11, "名前：");

    quelmar::bench::FirstPaintProbe probe([&dialog] { dialog.reject(); });
    app.installEventFilter(&probe);
    dialog.exec();
    return 0;
}
