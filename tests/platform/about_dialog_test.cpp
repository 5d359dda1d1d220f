// The About box on the real widgets: its texts, the one tab stop, the keys
// that close it, F1's topic, centring over the owner, and a screenshot.
#include "app/about_dlg.h"
#include "platform/app.h"
#include "tests/platform/dialog_test_support.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using quelmar::test::EndBy;
using quelmar::test::EndDialogBy;
using quelmar::test::RunModal;

namespace {

quelmar::test::HelpRecordingApp theApp;

} // namespace

// The dialogs run modally, so the callback given to RunModal() acts on the open window and has to
// close it. What it sees is mostly stored in locals and compared after RunModal() returns, because
// a failing QCOMPARE returns from the function it stands in and would skip the key that ends the
// dialog.
class AboutDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function, so recorded help topics don't carry over to the
    // next.
    void cleanup() { theApp.topics.clear(); }

    void showsNameVersionAndIcon() {
        CAboutDlg about;
        QString caption;
        QStringList texts;
        bool hasIcon = false;
        QStringList buttons;
        QWidget* focus = nullptr;
        QWidget* ok = nullptr;
        RunModal(about, [&](QWidget* window) {
            caption = window->windowTitle();
            for (QLabel* label : window->findChildren<QLabel*>()) {
                if (!label->pixmap().isNull()) {
                    hasIcon = label->pixmap().width() == 32;
                } else {
                    texts << label->text();
                }
            }
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                buttons << button->text();
                ok = button;
            }
            // Focus may arrive only once the event loop has handled the window's activation, so
            // this keeps processing events until it does.
            QTRY_VERIFY(QApplication::focusWidget() != nullptr);
            focus = QApplication::focusWidget();
            // Tab stays on the one tab stop.
            QTest::keyClick(focus, Qt::Key_Tab);
            if (QApplication::focusWidget() != focus) {
                // A null pointer records that Tab moved the focus away, and the comparison with
                // the OK button at the end then fails.
                focus = nullptr;
            }
            QDir().mkpath(QStringLiteral(QUELMAR_SCREENSHOT_DIR));
            window->grab().save(QStringLiteral(QUELMAR_SCREENSHOT_DIR) +
                                QStringLiteral("/about.png"));
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(caption, QString::fromUtf8("バージョン情報 Quelmar"));
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts.at(0), QStringLiteral("Quelmar Version 1.0"));
        QVERIFY(!texts.at(1).isEmpty());
        QVERIFY(hasIcon);
        QCOMPARE(buttons, QStringList({QStringLiteral("OK")}));
        QVERIFY(ok != nullptr && focus == ok);
    }

    void keysCloseIt_data() {
        QTest::addColumn<EndBy>("way");
        QTest::addColumn<int>("expected");
        QTest::newRow("Enter") << EndBy::Enter << IDOK;
        QTest::newRow("OK button") << EndBy::Click << IDOK;
        QTest::newRow("Esc") << EndBy::Esc << IDCANCEL;
        QTest::newRow("close box") << EndBy::CloseBox << IDCANCEL;
        QTest::newRow("Alt+F4") << EndBy::AltF4 << IDCANCEL;
    }

    void keysCloseIt() {
        QFETCH(EndBy, way);
        QFETCH(int, expected);
        CAboutDlg about;
        const INT_PTR result = RunModal(about, [way](QWidget* window) {
            // The box has a single push button, so a search without a name finds OK.
            EndDialogBy(window, way, window->findChild<QPushButton*>());
        });
        QCOMPARE(result, INT_PTR{expected});
    }

    void f1AsksForTopic0x20064() {
        CAboutDlg about;
        RunModal(about, [](QWidget* window) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        // Comparing the whole list also fails when F1 asks twice or another topic is requested.
        QCOMPARE(theApp.topics, std::vector<DWORD_PTR>({0x20064}));
    }

    void opensCentredOverTheMainWindow() {
        // A score sheet as the main window; the About box opens over it.
        CDialog sheet(IDD_SCORESHEET);
        theApp.m_pMainWnd = &sheet;
        QPoint sheetCentre;
        QPoint aboutCentre;
        QWidget* aboutOwner = nullptr;
        // These window pointers are compared after both dialogs have closed, and must not be
        // followed there.
        QWidget* sheetWindow = nullptr;
        RunModal(sheet, [&](QWidget* window) {
            sheetWindow = window;
            // Moves the sheet from where it opened, so a box placed by anything but the sheet's
            // present position would land elsewhere.
            window->move(40, 30);
            sheetCentre = window->frameGeometry().center();
            CAboutDlg about;
            RunModal(about, [&](QWidget* aboutWindow) {
                aboutCentre = aboutWindow->frameGeometry().center();
                aboutOwner = aboutWindow->parentWidget();
                QTest::keyClick(aboutWindow, Qt::Key_Escape);
            });
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(aboutOwner, sheetWindow);
        // Within the half pixel that QRect::center() drops on either axis; the
        // exact pixels are centre_test's.
        QVERIFY(qAbs(aboutCentre.x() - sheetCentre.x()) <= 1);
        QVERIFY(qAbs(aboutCentre.y() - sheetCentre.y()) <= 1);
        // The sheet is a local object; a pointer left behind in the application would dangle once
        // this function returns.
        QVERIFY(theApp.m_pMainWnd == nullptr);
    }
};

// The test class is declared in a source file, so the moc output for it has to be included here,
// after the class.
QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
