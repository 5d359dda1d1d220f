// Dialog data exchange on the real boxes: write only when different, read
// limits, the failure boxes and where the focus goes, the stop of the
// exchange and the silence of notifications while it runs.
#include "platform/app.h"
#include "platform/controls.h"
#include "platform/dialog.h"
#include "tests/platform/dialog_test_support.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using quelmar::test::AnswerNextBox;
using quelmar::test::RunModal;

namespace {

quelmar::test::HelpRecordingApp theApp;

QLineEdit* Box(QWidget* window, int id) {
    return quelmar::test::Control<QLineEdit>(window, id);
}

// Three scores and a percentage of the score sheet's boxes, with the change
// handler pattern of the sheet: read, change, write back.
class DdxProbe : public CDialog {
public:
    DdxProbe() : CDialog(IDD_SCORESHEET) {}

    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IDC_SONG1, m_comboSong1);
        DDX_Control(pDX, IDC_NAME, m_editName);
        DDX_Text(pDX, IDC_SCORE1, m_nScore[0]);
        DDX_Text(pDX, IDC_SCORE2, m_nScore[1]);
        DDX_Text(pDX, IDC_SCORE3, m_nScore[2]);
        DDX_Text(pDX, IDC_PERCENT1, m_dPercent);
        if (m_bBadControl) {
            DDX_Text(pDX, IDC_SONG2, m_nScore[0]); // a list is no text box
        }
    }

    void OnChangeScore(int slot) {
        if (m_bQuiet) {
            return;
        }
        changes.push_back(slot);
        UpdateData(TRUE);
        UpdateData(FALSE);
    }
    void OnChangeScore1() { OnChangeScore(1); }
    void OnChangeScore2() { OnChangeScore(2); }
    void OnChangeScore3() { OnChangeScore(3); }
    void OnTimer(UINT_PTR) {
        ++ticks;
        ++m_nScore[0];
        UpdateData(FALSE);
    }

    CComboBox m_comboSong1;
    CEdit m_editName;
    std::uint32_t m_nScore[3] = {0, 0, 0};
    double m_dPercent = 0.0;
    bool m_bBadControl = false;
    bool m_bQuiet = false;
    std::vector<int> changes;
    int ticks = 0;

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DdxProbe, CDialog)
ON_EN_CHANGE(IDC_SCORE1, &DdxProbe::OnChangeScore1)
ON_EN_CHANGE(IDC_SCORE2, &DdxProbe::OnChangeScore2)
ON_EN_CHANGE(IDC_SCORE3, &DdxProbe::OnChangeScore3)
ON_WM_TIMER()
END_MESSAGE_MAP()

// Sets a box's text with the probe's change handlers keeping still.
void Put(DdxProbe& probe, QWidget* window, int id, const QString& text) {
    probe.m_bQuiet = true;
    Box(window, id)->setText(text);
    probe.m_bQuiet = false;
}

} // namespace

class DdxTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    void firstWriteAttachesAndShowsZero() {
        DdxProbe probe;
        QStringList texts;
        RunModal(probe, [&](QWidget* window) {
            for (int id : {IDC_SCORE1, IDC_SCORE2, IDC_SCORE3, IDC_PERCENT1}) {
                texts << Box(window, id)->text();
            }
            QVERIFY(probe.m_comboSong1.GetSafeHwnd() != nullptr);
            QCOMPARE(probe.m_editName.Line(), Box(window, IDC_NAME));
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(texts, QStringList({"0", "0", "0", "0"}));
        // The writes of OnInitDialog raised no change handler.
        QVERIFY(probe.changes.empty());
        // The wrappers let go of their controls as the window went.
        QVERIFY(probe.m_comboSong1.GetSafeHwnd() == nullptr);
        QVERIFY(probe.m_editName.GetSafeHwnd() == nullptr);
    }

    void writesOnlyWhatDiffers() {
        DdxProbe probe;
        RunModal(probe, [&](QWidget* window) {
            QLineEdit* score = Box(window, IDC_SCORE1);
            probe.m_nScore[0] = 50;
            probe.UpdateData(FALSE);
            QCOMPARE(score->text(), QStringLiteral("50"));
            // A box that reads the value already keeps caret and selection.
            score->setFocus();
            score->setSelection(1, 1);
            QSignalSpy spy(score, &QLineEdit::textChanged);
            probe.UpdateData(FALSE);
            QCOMPARE(spy.count(), 0);
            QCOMPARE(score->selectedText(), QStringLiteral("0"));
            QCOMPARE(score->cursorPosition(), 2);
            probe.m_nScore[0] = 7;
            probe.m_dPercent = 100.0 / 3.0;
            probe.UpdateData(FALSE);
            QCOMPARE(score->text(), QStringLiteral("7"));
            QCOMPARE(Box(window, IDC_PERCENT1)->text(), QStringLiteral("33.3333333333333"));
            // A read-only box too narrow for its number shows the leading
            // digits; an editable one keeps the caret behind the typed text.
            QCOMPARE(Box(window, IDC_PERCENT1)->cursorPosition(), 0);
            QCOMPARE(score->cursorPosition(), 1);
            QVERIFY(probe.changes.empty());
            QTest::keyClick(window, Qt::Key_Escape);
        });
    }

    void readsTakeTheirLeadingCharacters_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<double>("expected");
        const QString s62(62, QLatin1Char(' '));
        const QString s396(396, QLatin1Char(' '));
        QTest::newRow("leading blank") << IDC_SCORE1 << " 7" << true << 7.0;
        QTest::newRow("trailing letters") << IDC_SCORE1 << "12a" << true << 12.0;
        QTest::newRow("minus one wraps") << IDC_SCORE1 << "-1" << true << 4294967295.0;
        QTest::newRow("63rd character is read") << IDC_SCORE1 << s62 + "7" << true << 7.0;
        QTest::newRow("64th character is not") << IDC_SCORE1 << s62 + " 7" << false << 0.0;
        QTest::newRow("digits after the cut") << IDC_SCORE1 << s62 + "12" << true << 1.0;
        QTest::newRow("double in full") << IDC_PERCENT1 << s396 + "2.5" << true << 2.5;
        QTest::newRow("double cut after 399") << IDC_PERCENT1 << s396 + " 2.5" << true << 2.0;
        QTest::newRow("double beyond 399") << IDC_PERCENT1 << s396 + "   2" << false << 0.0;
        QTest::newRow("double trailing text") << IDC_PERCENT1 << "1.5e1x" << true << 15.0;
    }

    void readsTakeTheirLeadingCharacters() {
        QFETCH(int, box);
        QFETCH(QString, text);
        QFETCH(bool, reads);
        QFETCH(double, expected);
        DdxProbe probe;
        BOOL result = TRUE;
        std::shared_ptr<quelmar::test::SeenBox> seen;
        RunModal(probe, [&](QWidget* window) {
            Put(probe, window, box, text);
            seen = AnswerNextBox(window);
            result = probe.UpdateData(TRUE);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(result, reads ? TRUE : FALSE);
        QCOMPARE(seen->seen, !reads);
        const double value =
            box == IDC_SCORE1 ? static_cast<double>(probe.m_nScore[0]) : probe.m_dPercent;
        QCOMPARE(value, expected);
    }

    void failedReadReportsFocusesAndStops_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("letters in a score") << IDC_SCORE2 << "abc"
                                            << "Please enter a positive integer.";
        QTest::newRow("empty score") << IDC_SCORE2 << ""
                                     << "Please enter a positive integer.";
        QTest::newRow("lone minus") << IDC_SCORE2 << "-"
                                    << "Please enter a positive integer.";
        QTest::newRow("letters in a percentage") << IDC_PERCENT1 << "x1"
                                                 << "Please enter a number.";
    }

    void failedReadReportsFocusesAndStops() {
        QFETCH(int, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        DdxProbe probe;
        probe.m_nScore[2] = 99;
        BOOL result = TRUE;
        QWidget* focus = nullptr;
        QWidget* failing = nullptr;
        QWidget* dialogWindow = nullptr;
        QString selected;
        std::shared_ptr<quelmar::test::SeenBox> seen;
        RunModal(probe, [&](QWidget* window) {
            dialogWindow = window;
            Put(probe, window, IDC_SCORE1, "3");
            Put(probe, window, IDC_SCORE3, "9");
            Put(probe, window, box, text);
            failing = Box(window, box);
            seen = AnswerNextBox(window);
            result = probe.UpdateData(TRUE);
            QTRY_COMPARE(QApplication::focusWidget(), failing);
            focus = QApplication::focusWidget();
            selected = Box(window, box)->selectedText();
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(result, FALSE);
        QVERIFY(seen->seen);
        QCOMPARE(seen->text, message);
        QCOMPARE(seen->title, QStringLiteral("Quelmar"));
        QCOMPARE(seen->icon, QMessageBox::Warning);
        QCOMPARE(seen->buttons.size(), 1);
        QCOMPARE(seen->parent, dialogWindow);
        QCOMPARE(focus, failing);
        QCOMPARE(selected, text);
        // Members before the box took their values, the ones from it on kept theirs.
        QCOMPARE(probe.m_nScore[0], 3u);
        if (box == IDC_SCORE2) {
            QCOMPARE(probe.m_nScore[1], 0u);
            QCOMPARE(probe.m_nScore[2], 99u);
        } else {
            QCOMPARE(probe.m_nScore[2], 9u);
        }
    }

    void otherFailureIsAnInternalError() {
        DdxProbe probe;
        BOOL result = TRUE;
        std::shared_ptr<quelmar::test::SeenBox> seen;
        RunModal(probe, [&](QWidget* window) {
            probe.m_bBadControl = true;
            seen = AnswerNextBox(window);
            result = probe.UpdateData(FALSE);
            probe.m_bBadControl = false;
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(result, FALSE);
        QVERIFY(seen->seen);
        QCOMPARE(seen->text, QStringLiteral("Internal application error."));
        QCOMPARE(seen->icon, QMessageBox::Warning);
    }

    void failingFirstWriteEndsTheDialog() {
        DdxProbe probe;
        probe.m_bBadControl = true;
        auto seen = AnswerNextBox(nullptr);
        QCOMPARE(probe.DoModal(), INT_PTR{-1});
        QTRY_VERIFY(seen->seen);
        QCOMPARE(seen->text, QStringLiteral("Internal application error."));
    }

    void typingRunsTheHandlerOncePerChange() {
        DdxProbe probe;
        QString shown;
        RunModal(probe, [&](QWidget* window) {
            QLineEdit* score = Box(window, IDC_SCORE1);
            score->setFocus();
            score->end(false);
            QTest::keyClicks(score, "5");
            // "0" + "5" reads 5 and is written back as "5", raising no second run.
            QCOMPARE(probe.changes, std::vector<int>({1}));
            QCOMPARE(score->text(), QStringLiteral("5"));
            QTest::keyClicks(score, "0");
            shown = score->text();
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(probe.changes, std::vector<int>({1, 1}));
        QCOMPARE(shown, QStringLiteral("50"));
        QCOMPARE(probe.m_nScore[0], 50u);
    }

    void tickInsideAnOpenExchangeBoxStaysSilent() {
        DdxProbe probe;
        int ticksWhileOpen = 0;
        std::vector<int> changesWhileOpen;
        QString tickText;
        std::vector<int> changesAfter;
        RunModal(probe, [&](QWidget* window) {
            Put(probe, window, IDC_SCORE2, "abc");
            probe.SetTimer(0, 5, nullptr);
            quelmar::test::OnNextModal(
                [&](QWidget* box) {
                    const int atOpen = probe.ticks;
                    auto* poll = new QTimer(box);
                    QObject::connect(poll, &QTimer::timeout, box, [&, box, atOpen] {
                        if (probe.ticks >= atOpen + 3) {
                            ticksWhileOpen = probe.ticks - atOpen;
                            changesWhileOpen = probe.changes;
                            tickText = Box(window, IDC_SCORE1)->text();
                            static_cast<QMessageBox*>(box)->done(QMessageBox::Ok);
                        }
                    });
                    poll->start(1);
                },
                5000, window);
            // The read stops at the score 2 box and its message box waits.
            probe.UpdateData(TRUE);
            probe.KillTimer(0);
            // With the exchange over, a change reaches its handler again.
            QLineEdit* third = Box(window, IDC_SCORE3);
            third->setFocus();
            QTest::keyClicks(third, "4");
            changesAfter = probe.changes;
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QVERIFY(ticksWhileOpen >= 3);
        // Every tick rewrote score 1, and no change handler ran.
        QVERIFY(changesWhileOpen.empty());
        QVERIFY(tickText.toUInt() >= 3u);
        QCOMPARE(changesAfter, std::vector<int>({3}));
    }

    void exitButtonEndsOnlyOnAGoodRead() {
        DdxProbe probe;
        bool openAfterBadRead = false;
        std::shared_ptr<quelmar::test::SeenBox> seen;
        const INT_PTR result = RunModal(probe, [&](QWidget* window) {
            Put(probe, window, IDC_SCORE2, "x");
            QWidget* exit = quelmar::test::Control(window, IDOK);
            seen = AnswerNextBox(window);
            QTest::mouseClick(exit, Qt::LeftButton);
            openAfterBadRead = window->isVisible();
            Put(probe, window, IDC_SCORE2, "4");
            QTest::mouseClick(exit, Qt::LeftButton);
        });
        QVERIFY(seen->seen);
        QVERIFY(openAfterBadRead);
        QCOMPARE(result, INT_PTR{IDOK});
        QCOMPARE(probe.m_nScore[1], 4u);
    }
};

QTEST_MAIN(DdxTest)
#include "ddx_test.moc"
