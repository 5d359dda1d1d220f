// Dialogs built from templates: geometry, keys, routing, exceptions, the
// system menu, help and timers, on the real widgets.
#include "platform/app.h"
#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/file.h"
#include "platform/qt/dialog_units.h"
#include "res/dialog_template.h"
#include "tests/platform/dialog_test_support.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cerrno>

using quelmar::test::AnswerNextBox;
using quelmar::test::Control;
using quelmar::test::EndBy;
using quelmar::test::EndDialogBy;
using quelmar::test::RunModal;

namespace {

quelmar::test::HelpRecordingApp theApp;

int IdOf(QWidget* widget) {
    return widget != nullptr ? widget->property("quelmarCtrlId").toInt() : 0;
}

// The score sheet's template with recording handlers.
class SheetProbe : public CDialog {
public:
    SheetProbe() : CDialog(IDD_SCORESHEET) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (CMenu* menu = GetSystemMenu(FALSE)) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, "&About probe...");
        }
        return TRUE;
    }

    void OnOutput() {
        commands.push_back(IDC_OUTPUT);
        if (throwFileError) {
            throw CFileException(CFileException::diskFull, ENOSPC, "/tmp/result.txt");
        }
        if (throwUserError) {
            throw CUserException();
        }
    }
    void OnClear() { commands.push_back(IDC_CLEAR); }
    void OnSysCommand(UINT nID, LPARAM lParam) {
        sysCommands.push_back(nID);
        if ((nID & 0xFFF0) != IDM_ABOUTBOX) {
            CWnd::OnSysCommand(nID, lParam);
        }
    }
    void OnTimer(UINT_PTR nIDEvent) { ticks.push_back(nIDEvent); }

    std::vector<int> commands;
    std::vector<UINT> sysCommands;
    std::vector<UINT_PTR> ticks;
    bool throwFileError = false;
    bool throwUserError = false;

    int TicksOf(UINT_PTR id) const {
        return static_cast<int>(std::count(ticks.begin(), ticks.end(), id));
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SheetProbe, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_TIMER()
ON_BN_CLICKED(IDC_OUTPUT, &SheetProbe::OnOutput)
ON_BN_CLICKED(IDC_CLEAR, &SheetProbe::OnClear)
END_MESSAGE_MAP()

// A second level: its own row for IDC_CLEAR comes before the parent's.
class SheetProbeChild : public SheetProbe {
public:
    void OnClearChild() { commands.push_back(-IDC_CLEAR); }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SheetProbeChild, SheetProbe)
ON_BN_CLICKED(IDC_CLEAR, &SheetProbeChild::OnClearChild)
END_MESSAGE_MAP()

// Counts message boxes while it lives and closes each one at once.
class BoxCounter : public QObject {
public:
    BoxCounter() { qApp->installEventFilter(this); }
    ~BoxCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                ++count;
                QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
            }
        }
        return false;
    }
};

WPARAM Command(int id) {
    return MAKEWPARAM(static_cast<UINT>(id), BN_CLICKED);
}

} // namespace

class DialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    void cleanup() {
        theApp.topics.clear();
        theApp.callBase = false;
        theApp.m_pMainWnd = nullptr;
        QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty() ||
                    std::none_of(QApplication::topLevelWidgets().begin(),
                                 QApplication::topLevelWidgets().end(),
                                 [](QWidget* w) { return w->isVisible(); }));
    }

    void templatesHoldTheirRows() {
        const DialogTemplate* sheet = FindDialogTemplate(IDD_SCORESHEET);
        QVERIFY(sheet != nullptr);
        QCOMPARE(sheet->nItems, std::size_t{28});
        QCOMPARE(QString::fromUtf8(sheet->pszCaption), QStringLiteral("Quelmar"));
        QCOMPARE(sheet->nPointSize, 8);
        QCOMPARE(sheet->dwExStyle, WS_EX_APPWINDOW);
        QVERIFY((sheet->dwStyle & WS_MINIMIZEBOX) != 0);
        QVERIFY((sheet->dwStyle & WS_MAXIMIZEBOX) == 0);
        const DialogTemplate* about = FindDialogTemplate(IDD_ABOUTBOX);
        QVERIFY(about != nullptr);
        QCOMPARE(about->nItems, std::size_t{4});
        QCOMPARE(about->nPointSize, 9);
        QVERIFY((about->dwStyle & (DS_FIXEDSYS | DS_SETFONT | DS_MODALFRAME)) ==
                (DS_FIXEDSYS | DS_SETFONT | DS_MODALFRAME));
        QVERIFY((about->dwStyle & WS_VISIBLE) == 0);
        QVERIFY(FindDialogTemplate(101) == nullptr);
        // Full-width digits, slash and colon in the labels.
        QCOMPARE(QString::fromUtf8(sheet->pItems[13].pszText), QString::fromUtf8("\uFF11曲目"));
        QCOMPARE(QString::fromUtf8(sheet->pItems[17].pszText), QString::fromUtf8("\uFF0F"));
        QCOMPARE(QString::fromUtf8(sheet->pItems[27].pszText), QString::fromUtf8("名前\uFF1A"));
    }

    void unknownTemplateAnswersMinusOne() {
        CDialog dialog(4242);
        QCOMPARE(dialog.DoModal(), INT_PTR{-1});
    }

    void baseUnitsOfTheSubstitutedFont() {
        QCOMPARE(SubstituteFontFamily(QStringLiteral("MS UI Gothic")),
                 QStringLiteral("Noto Sans CJK JP"));
        QCOMPARE(SubstituteFontFamily(QStringLiteral("Arial")), QStringLiteral("Arial"));
        const QFont sheetFont = DialogTemplateFont(*FindDialogTemplate(IDD_SCORESHEET));
        QCOMPARE(sheetFont.pixelSize(), 11);
        const DialogBaseUnits sheet = MeasureBaseUnits(sheetFont);
        QCOMPARE(sheet.cx, 6);
        QCOMPARE(sheet.cy, 16);
        const DialogBaseUnits about =
            MeasureBaseUnits(DialogTemplateFont(*FindDialogTemplate(IDD_ABOUTBOX)));
        QCOMPARE(about.cx, 7);
        QCOMPARE(about.cy, 17);
        // Rounding: half a pixel goes up.
        QCOMPARE(MulDiv(145, 6, 4), 218);
        QCOMPARE(MulDiv(-145, 6, 4), -218);
        QCOMPARE(MulDiv(1, 1, 0), -1);
    }

    void sheetGeometryInPixels() {
        CDialog dialog(IDD_SCORESHEET);
        bool ran = false;
        RunModal(
            dialog,
            [](QWidget* window) {
                // Noto Sans CJK JP at 11 px: 6 x 16 pixels per base unit.
                QCOMPARE(window->size(), QSize(564, 350));
                QCOMPARE(window->font().family(), QStringLiteral("Noto Sans CJK JP"));
                QCOMPARE(Control(window, IDC_NAME)->geometry(), QRect(75, 22, 218, 28));
                QCOMPARE(Control(window, IDC_OUTPUT)->geometry(), QRect(251, 308, 146, 28));
                QCOMPARE(Control(window, IDOK)->geometry(), QRect(479, 304, 75, 32));
                QCOMPARE(Control(window, IDC_TOTAL)->geometry(), QRect(494, 248, 60, 28));
                // A combo box: x, y and width from the template; the template's
                // height is the opened list's.
                auto* song1 = qobject_cast<QComboBox*>(Control(window, IDC_SONG1));
                QVERIFY(song1 != nullptr);
                QCOMPARE(song1->geometry().topLeft(), QPoint(90, 92));
                QCOMPARE(song1->width(), 203);
                QCOMPARE(song1->property("quelmarDroppedHeight").toInt(), 294);
                QVERIFY(song1->height() < 40);
                QVERIFY(!song1->isEditable());
                auto* song3 = qobject_cast<QComboBox*>(Control(window, IDC_SONG3));
                QVERIFY(song3->maxVisibleItems() < song1->maxVisibleItems());
                // Style points.
                QVERIFY(qobject_cast<QLineEdit*>(Control(window, IDC_MAX1))->isReadOnly());
                QVERIFY(!qobject_cast<QLineEdit*>(Control(window, IDC_SCORE1))->isReadOnly());
                QCOMPARE(Control(window, IDC_MAX1)->focusPolicy(), Qt::ClickFocus);
                QCOMPARE(Control(window, IDC_SCORE1)->focusPolicy(), Qt::StrongFocus);
                QVERIFY(qobject_cast<QPushButton*>(Control(window, IDC_OUTPUT))->isDefault());
                QVERIFY(!qobject_cast<QPushButton*>(Control(window, IDOK))->isDefault());
                // Centred on the work area.
                const QRect work = window->screen()->availableGeometry();
                QVERIFY(qAbs(window->frameGeometry().center().x() - work.center().x()) <= 1);
                QVERIFY(qAbs(window->frameGeometry().center().y() - work.center().y()) <= 1);
                QVERIFY((window->windowFlags() & Qt::WindowMinimizeButtonHint) != 0);
                QVERIFY((window->windowFlags() & Qt::WindowMaximizeButtonHint) == 0);

                QDir().mkpath(QStringLiteral(QUELMAR_SCREENSHOT_DIR));
                QVERIFY(window->grab().save(QStringLiteral(QUELMAR_SCREENSHOT_DIR) +
                                            QStringLiteral("/scoresheet-template.png")));
                QTest::keyClick(window, Qt::Key_Escape);
            },
            &ran);
        QVERIFY(ran);
    }

    void openedListKeepsItsHeight() {
        CDialog dialog(IDD_SCORESHEET);
        RunModal(dialog, [](QWidget* window) {
            auto* song1 = qobject_cast<QComboBox*>(Control(window, IDC_SONG1));
            for (int i = 0; i < 62; ++i) {
                song1->addItem(QStringLiteral("Song %1").arg(i));
            }
            song1->showPopup();
            QWidget* popup = song1->view()->window();
            QTRY_VERIFY(popup->isVisible());
            // Below the box, at most as high as the opened height the template gives.
            QVERIFY(popup->geometry().top() >= song1->mapToGlobal(QPoint(0, 0)).y());
            QVERIFY(popup->height() + song1->height() <= 294 + 4);
            QVERIFY(popup->height() > 150);
            song1->hidePopup();
            QTest::keyClick(window, Qt::Key_Escape);
        });
    }

    void tabOrderIsTemplateOrder() {
        CDialog dialog(IDD_SCORESHEET);
        std::vector<int> forward;
        int back = 0;
        RunModal(dialog, [&](QWidget* window) {
            QTRY_COMPARE(IdOf(QApplication::focusWidget()), IDC_NAME);
            for (int i = 0; i < 13; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                forward.push_back(IdOf(QApplication::focusWidget()));
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            back = IdOf(QApplication::focusWidget());
            QTest::keyClick(window, Qt::Key_Escape);
        });
        const std::vector<int> expected = {
            IDC_SONG1,  IDC_SONG2,  IDC_SONG3, IDC_SPIN1,  IDC_SPIN2, IDC_SPIN3, IDC_SCORE1,
            IDC_SCORE2, IDC_SCORE3, IDC_CLEAR, IDC_OUTPUT, IDOK,      IDC_NAME};
        QCOMPARE(forward, expected);
        QCOMPARE(back, IDOK);
    }

    void enterActivatesTheRightButton_data() {
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("expected");
        QTest::newRow("edit box: default button") << IDC_NAME << IDC_OUTPUT;
        QTest::newRow("read-only box: default button") << IDC_MAX2 << IDC_OUTPUT;
        QTest::newRow("closed list: default button") << IDC_SONG2 << IDC_OUTPUT;
        QTest::newRow("focused push button") << IDC_CLEAR << IDC_CLEAR;
        QTest::newRow("default button itself") << IDC_OUTPUT << IDC_OUTPUT;
    }

    void enterActivatesTheRightButton() {
        QFETCH(int, focus);
        QFETCH(int, expected);
        SheetProbe probe;
        RunModal(probe, [&](QWidget* window) {
            QWidget* target = Control(window, focus);
            target->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), target);
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(probe.commands, std::vector<int>({expected, expected}));
    }

    void endingKeys_data() {
        QTest::addColumn<EndBy>("way");
        QTest::addColumn<int>("expected");
        QTest::newRow("Esc") << EndBy::Esc << IDCANCEL;
        QTest::newRow("Alt+F4") << EndBy::AltF4 << IDCANCEL;
        QTest::newRow("close box") << EndBy::CloseBox << IDCANCEL;
        QTest::newRow("exit button") << EndBy::Click << IDOK;
        QTest::newRow("Enter on the exit button") << EndBy::Enter << IDOK;
    }

    void endingKeys() {
        QFETCH(EndBy, way);
        QFETCH(int, expected);
        SheetProbe probe;
        const INT_PTR result = RunModal(
            probe, [way](QWidget* window) { EndDialogBy(window, way, Control(window, IDOK)); });
        QCOMPARE(result, INT_PTR{expected});
        // The close box and Alt+F4 come as SC_CLOSE first.
        const bool viaSysCommand = way == EndBy::AltF4 || way == EndBy::CloseBox;
        QCOMPARE(probe.sysCommands.size(), std::size_t{viaSysCommand ? 1u : 0u});
        QVERIFY(probe.commands.empty());
    }

    void routingChainsToBaseAndApplication() {
        SheetProbeChild child;
        child.SendMessage(WM_COMMAND, Command(IDC_CLEAR));  // the child's own row
        child.SendMessage(WM_COMMAND, Command(IDC_OUTPUT)); // the parent's row
        QCOMPARE(child.commands, std::vector<int>({-IDC_CLEAR, IDC_OUTPUT}));
        // A notification no row names: not handled, nothing runs.
        QVERIFY(!child.OnCmdMsg(WM_COMMAND, EN_CHANGE, IDC_CLEAR, 0, 0));
        // ID_HELP is in no dialog's table: it reaches the application's.
        child.SendMessage(WM_COMMAND, Command(ID_HELP));
        QCOMPARE(theApp.topics.size(), std::size_t{1});
        // Window messages by signature.
        child.SendMessage(WM_TIMER, 9, 0);
        child.SendMessage(WM_SYSCOMMAND, SC_MOVE, 0);
        QCOMPARE(child.ticks, std::vector<UINT_PTR>({9}));
        QCOMPARE(child.sysCommands, std::vector<UINT>({SC_MOVE}));
    }

    void fileExceptionIsReportedOverTheMainWindow() {
        SheetProbe probe;
        theApp.m_pMainWnd = &probe;
        probe.throwFileError = true;
        std::shared_ptr<quelmar::test::SeenBox> seen;
        bool stillOpen = false;
        RunModal(probe, [&](QWidget* window) {
            seen = AnswerNextBox(window);
            QTest::mouseClick(Control(window, IDC_OUTPUT), Qt::LeftButton);
            stillOpen = window->isVisible();
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QVERIFY(seen != nullptr && seen->seen);
        QCOMPARE(seen->text, QStringLiteral("Disk full while accessing /tmp/result.txt."));
        QCOMPARE(seen->title, QStringLiteral("Quelmar"));
        QCOMPARE(seen->icon, QMessageBox::Critical);
        QCOMPARE(seen->buttons.size(), 1);
        QVERIFY(seen->parent != nullptr);
        QVERIFY(stillOpen);
        QCOMPARE(probe.commands, std::vector<int>({IDC_OUTPUT}));
        QVERIFY(theApp.m_pMainWnd == nullptr); // cleared as the window went
    }

    void userExceptionIsSilent() {
        SheetProbe probe;
        probe.throwUserError = true;
        BoxCounter boxes;
        RunModal(probe, [&](QWidget* window) {
            QTest::mouseClick(Control(window, IDC_OUTPUT), Qt::LeftButton);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(probe.commands, std::vector<int>({IDC_OUTPUT}));
        QCOMPARE(boxes.count, 0);
    }

    void systemMenuReachesOnSysCommand_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("Shift+F10") << 0;
        QTest::newRow("Alt+Space") << 1;
        QTest::newRow("right click on the background") << 2;
        QTest::newRow("right click on a label") << 3;
        QTest::newRow("context-menu key") << 4;
    }

    void systemMenuReachesOnSysCommand() {
        QFETCH(int, way);
        SheetProbe probe;
        QStringList texts;
        std::vector<UINT> ids;
        RunModal(probe, [&](QWidget* window) {
            auto* menu = window->findChild<QMenu*>();
            QVERIFY(menu != nullptr);
            switch (way) {
            case 0:
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
                break;
            case 1:
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::AltModifier);
                break;
            case 2:
                QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, QPoint(8, 8));
                break;
            case 3: {
                QWidget* label = Control(window, IDC_STATIC);
                QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                                  label->geometry().center());
                break;
            }
            default: {
                // What Qt makes of the context-menu key over a push button,
                // which lets it through to the dialog.
                QWidget* button = Control(window, IDC_SPIN1);
                QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                        button->mapToGlobal(QPoint(2, 2)));
                QApplication::sendEvent(button, &event);
                break;
            }
            }
            QTRY_VERIFY(menu->isVisible());
            for (QAction* action : menu->actions()) {
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
            }
            CMenu* wrapper = probe.GetSystemMenu(FALSE);
            for (int i = 0; i < wrapper->GetMenuItemCount(); ++i) {
                ids.push_back(wrapper->GetMenuItemID(i));
            }
            menu->actions().last()->trigger();
            menu->hide();
            QTRY_COMPARE(probe.sysCommands.size(), std::size_t{1});
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(texts, QStringList({QStringLiteral("Mi&nimize"), QStringLiteral("&Close\tAlt+F4"),
                                     QStringLiteral("-"), QStringLiteral("&About probe...")}));
        QCOMPARE(ids, std::vector<UINT>({SC_MINIMIZE, SC_CLOSE, 0, IDM_ABOUTBOX}));
        QCOMPARE(probe.sysCommands, std::vector<UINT>({IDM_ABOUTBOX}));
    }

    void rightClickOnAControlOpensNoSystemMenu() {
        SheetProbe probe;
        bool opened = true;
        RunModal(probe, [&](QWidget* window) {
            QWidget* button = Control(window, IDC_CLEAR);
            QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                              button->geometry().center());
            QCoreApplication::processEvents();
            opened = window->findChild<QMenu*>()->isVisible();
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QVERIFY(!opened);
    }

    void systemMenuCloseAndMinimize() {
        SheetProbe probe;
        bool minimized = false;
        const INT_PTR result = RunModal(probe, [&](QWidget* window) {
            auto* menu = window->findChild<QMenu*>();
            menu->actions().at(0)->trigger(); // Minimize
            QTRY_VERIFY(probe.IsIconic());
            minimized = true;
            probe.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
            QTRY_VERIFY(!probe.IsIconic());
            menu->actions().at(1)->trigger(); // Close: default processing ends it
        });
        QVERIFY(minimized);
        QCOMPARE(result, INT_PTR{IDCANCEL});
        QCOMPARE(probe.sysCommands, std::vector<UINT>({SC_MINIMIZE, SC_RESTORE, SC_CLOSE}));
    }

    void f1AsksForTheDialogsTopic() {
        SheetProbe probe;
        RunModal(probe, [](QWidget* window) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(theApp.topics, std::vector<DWORD_PTR>({0x20066}));
    }

    void helpWithoutHelpFileSaysSo() {
        theApp.callBase = true;
        SheetProbe probe;
        std::shared_ptr<quelmar::test::SeenBox> seen;
        RunModal(probe, [&](QWidget* window) {
            seen = AnswerNextBox(window);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QVERIFY(seen != nullptr && seen->seen);
        QCOMPARE(seen->text, QStringLiteral("Failed to launch help."));
        QCOMPARE(seen->title, QStringLiteral("Quelmar"));
    }

    void timersTickAlsoInNestedLoops() {
        SheetProbe probe;
        UINT_PTR idZero = 0;
        int duringBox = 0;
        BOOL killed = FALSE;
        BOOL killedAgain = TRUE;
        int afterKill = -1;
        int beforeSeven = 0;
        RunModal(probe, [&](QWidget* window) {
            idZero = probe.SetTimer(0, 5, nullptr);
            QTRY_VERIFY(probe.TicksOf(0) >= 3);
            // A message box over the dialog: the ticks go on behind it.
            quelmar::test::OnNextModal(
                [&](QWidget* box) {
                    const int atOpen = probe.TicksOf(0);
                    auto* poll = new QTimer(box);
                    QObject::connect(poll, &QTimer::timeout, box, [&, box, atOpen] {
                        if (probe.TicksOf(0) >= atOpen + 3) {
                            duringBox = probe.TicksOf(0) - atOpen;
                            static_cast<QMessageBox*>(box)->done(QMessageBox::Ok);
                        }
                    });
                    poll->start(1);
                },
                5000, window);
            AfxMessageBox("nested");
            killed = probe.KillTimer(0);
            killedAgain = probe.KillTimer(0);
            afterKill = probe.TicksOf(0);
            // Another timer's ticks show the events flowing, without sleeping.
            probe.SetTimer(7, 5, nullptr);
            probe.SetTimer(7, 5, nullptr); // an id that runs already restarts
            beforeSeven = probe.TicksOf(0);
            QTRY_VERIFY(probe.TicksOf(7) >= 3);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(idZero, UINT_PTR{1});
        QVERIFY(duringBox >= 3);
        QVERIFY(killed);
        QVERIFY(!killedAgain);
        QCOMPARE(probe.TicksOf(0), afterKill);
        QCOMPARE(beforeSeven, afterKill);
        // The timers ended with the window.
        QVERIFY(!probe.KillTimer(7));
    }
};

QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
