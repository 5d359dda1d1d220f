// Where the dialogs open, on a 1280 x 800 offscreen screen with and without
// window frames (the platform's "framed" argument): the score sheet at the
// centre of the work area, the About box at the centre of the sheet, frame
// included, to the pixel; and opening the About box makes no control of the
// sheet a native window of its own.
#include "platform/app.h"
#include "platform/dialog.h"
#include "tests/platform/dialog_test_support.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <vector>

using quelmar::test::RunModal;

namespace {

quelmar::test::HelpRecordingApp theApp;

// The controls of `window` that have a platform window of their own.
QStringList NativeControls(QWidget* window) {
    QStringList native;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isWindow() && child->internalWinId() != 0) {
            native << child->metaObject()->className();
        }
    }
    return native;
}

} // namespace

class CentreTest : public QObject {
    Q_OBJECT

public:
    explicit CentreTest(bool framed) : m_framed(framed) {}

private slots:
    void sheetOpensAtTheCentreOfTheWorkArea() {
        CDialog sheet(IDD_SCORESHEET);
        QRect frame;
        QRect client;
        RunModal(sheet, [&](QWidget* window) {
            frame = window->frameGeometry();
            client = window->geometry();
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(client.size(), QSize(564, 350));
        // (1280 - 564) / 2 and (800 - 350) / 2 for the window; its frame, when
        // there is one, 2 px wider on every side.
        const int margin = m_framed ? 2 : 0;
        QCOMPARE(frame.size(), QSize(564 + 2 * margin, 350 + 2 * margin));
        QCOMPARE(frame.topLeft(), QPoint(358 - margin, 225 - margin));
        QCOMPARE(client.topLeft(), QPoint(358, 225));
    }

    // Over the sheet wherever it stands, also where the halves of the two
    // widths round differently; and not one native control on the way.
    void aboutBoxOpensAtTheCentreOfTheSheet_data() {
        QTest::addColumn<QPoint>("sheetAt");
        QTest::newRow("top left") << QPoint(40, 30);
        QTest::newRow("odd position") << QPoint(301, 117);
    }

    void aboutBoxOpensAtTheCentreOfTheSheet() {
        QFETCH(QPoint, sheetAt);
        CDialog sheet(IDD_SCORESHEET);
        QRect sheetFrame;
        QRect aboutFrame;
        QStringList nativeBefore;
        QStringList nativeAfter;
        QStringList nativeInAbout;
        RunModal(sheet, [&](QWidget* window) {
            window->move(sheetAt);
            QTRY_COMPARE(window->frameGeometry().topLeft(), sheetAt);
            sheetFrame = window->frameGeometry();
            nativeBefore = NativeControls(window);
            CDialog about(IDD_ABOUTBOX);
            RunModal(about, [&](QWidget* aboutWindow) {
                aboutFrame = aboutWindow->frameGeometry();
                nativeInAbout = NativeControls(aboutWindow);
                QTest::keyClick(aboutWindow, Qt::Key_Escape);
            });
            nativeAfter = NativeControls(window);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(nativeBefore, QStringList());
        QCOMPARE(nativeAfter, QStringList());
        QCOMPARE(nativeInAbout, QStringList());
        // The midpoint of the sheet's edges less half the box, halves
        // truncated as the platform does.
        QCOMPARE(aboutFrame.left() - sheetFrame.left(),
                 sheetFrame.width() / 2 - aboutFrame.width() / 2);
        QCOMPARE(aboutFrame.top() - sheetFrame.top(),
                 sheetFrame.height() / 2 - aboutFrame.height() / 2);
    }

    // After the slots, so that moc takes no member for one.
private: // NOLINT(readability-redundant-access-specifiers)
    bool m_framed;
};

// The screen and the frames are the offscreen platform's configuration, read
// as the application starts: "framed" as the first argument gives every
// window a 2 px frame.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    const bool framed = argc > 1 && std::strcmp(argv[1], "framed") == 0;
    if (framed) {
        args.erase(args.begin() + 1);
    }
    QTemporaryDir dir;
    const QString config = dir.filePath("offscreen.json");
    QFile file(config);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        return 2;
    }
    file.write(QByteArray(R"({"windowFrameMargins": )") + (framed ? "true" : "false") +
               R"(, "screens": [{"name": "", "x": 0, "y": 0, "width": 1280, "height": 800}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    int count = static_cast<int>(args.size());
    QApplication app(count, args.data());
    CentreTest test(framed);
    return QTest::qExec(&test, count, args.data());
}

#include "centre_test.moc"
