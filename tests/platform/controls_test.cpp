// The combo box and edit box wrappers with code page 932 texts.
#include "platform/controls.h"
#include "platform/dialog.h"
#include "tests/platform/dialog_test_support.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <cstring>
#include <string>

using quelmar::test::RunModal;

namespace {

quelmar::test::HelpRecordingApp theApp;

// "あ" and "～" in code page 932.
constexpr char kHiraganaA[] = "\x82\xA0";
// Conversion tables disagree on this pair: Microsoft's gives the full-width tilde U+FF5E, others
// the wave dash U+301C. Its second byte is also an ASCII backquote, so bytes can't be converted
// one at a time.
constexpr char kWave[] = "\x81\x60";

// A score sheet dialog that ties its first song list to m_combo and notes the selection each time
// the list reports a change. The message map brings the notification to OnSelchangeSong1(), so the
// recorded list shows which changes raised one.
class ListProbe : public CDialog {
public:
    ListProbe() : CDialog(IDD_SCORESHEET) {}
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_SONG1, m_combo); }
    void OnSelchangeSong1() { selections.push_back(m_combo.GetCurSel()); }

    CComboBox m_combo;
    std::vector<int> selections;

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ListProbe, CDialog)
ON_CBN_SELCHANGE(IDC_SONG1, &ListProbe::OnSelchangeSong1)
END_MESSAGE_MAP()

} // namespace

class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void comboTakesCodePage932() {
        QComboBox widget;
        CComboBox combo;
        combo.Attach(&widget);
        // The backslash and tilde must stay ASCII; some Japanese tables turn these two bytes into
        // a yen sign and an overline.
        const std::string first = std::string("Song ") + kHiraganaA + kWave + "\\~";
        QCOMPARE(combo.AddString(first.c_str()), 0);
        // The circled digit one belongs to the extensions of code page 932 and is missing from
        // plain Shift_JIS, so a converter for the latter fails here.
        QCOMPARE(combo.AddString("\x87\x40"), 1);
        QCOMPARE(combo.GetCount(), 2);
        QCOMPARE(widget.itemText(0), QString::fromUtf8("Song あ～\\~"));
        QCOMPARE(widget.itemText(1), QString::fromUtf8("\u2460"));
        QCOMPARE(combo.GetLBText(0), first);
        QCOMPARE(combo.GetLBText(5), std::string());
        combo.Detach();
        // After Detach() the wrapper has no widget, and its calls answer CB_ERR instead of
        // reaching the old one.
        QCOMPARE(combo.AddString("x"), CB_ERR);
        QCOMPARE(combo.GetCurSel(), CB_ERR);
    }

    void selectionBySetCurSelRaisesNothing() {
        ListProbe probe;
        std::vector<int> answers;
        std::vector<int> selected;
        std::vector<int> byProgram;
        RunModal(probe, [&](QWidget* window) {
            for (const char* title : {"a", "b", "c"}) {
                probe.m_combo.AddString(title);
            }
            QCOMPARE(probe.m_combo.GetCurSel(), CB_ERR); // no selection after filling
            // A braced list is evaluated from left to right, so the selection goes from 2 to none,
            // to 1, and to none again. Both -1 and the out-of-range 3 answer CB_ERR and clear the
            // selection, though -1 is the regular way to ask for that.
            answers = {probe.m_combo.SetCurSel(2), probe.m_combo.SetCurSel(-1),
                       probe.m_combo.SetCurSel(1), probe.m_combo.SetCurSel(3)};
            selected.push_back(probe.m_combo.GetCurSel()); // cleared by the bad index
            byProgram = probe.selections;
            // A user's choice: the arrow key on the closed list.
            probe.m_combo.SetCurSel(0);
            QWidget* combo = probe.m_combo.GetSafeHwnd();
            combo->setFocus();
            QTest::keyClick(combo, Qt::Key_Down);
            selected.push_back(probe.m_combo.GetCurSel());
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(answers, std::vector<int>({2, CB_ERR, 1, CB_ERR}));
        QCOMPARE(selected, std::vector<int>({CB_ERR, 1}));
        QVERIFY(byProgram.empty());
        // The single entry comes from the arrow key, which moved the selection from 0 to 1; the
        // SetCurSel(0) before it added nothing.
        QCOMPARE(probe.selections, std::vector<int>({1}));
    }

    void getLineNeverSplitsACharacter_data() {
        QTest::addColumn<int>("max");
        QTest::addColumn<QByteArray>("expected");
        // "ab" + "あ" + "c": six bytes... five: a b 82 A0 c.
        QTest::newRow("room for all") << 100
                                      << QByteArray("ab\x82\xA0"
                                                    "c");
        QTest::newRow("exactly all") << 5
                                     << QByteArray("ab\x82\xA0"
                                                   "c");
        QTest::newRow("after the double-byte character") << 4 << QByteArray("ab\x82\xA0");
        // After "ab" one byte of room is left and the next character needs two, so the copy stops
        // at 2 bytes.
        QTest::newRow("inside the double-byte character") << 3 << QByteArray("ab");
        QTest::newRow("one byte") << 1 << QByteArray("a");
        QTest::newRow("none") << 0 << QByteArray();
    }

    void getLineNeverSplitsACharacter() {
        QFETCH(int, max);
        QFETCH(QByteArray, expected);
        QLineEdit widget(QString::fromUtf8("abあc"));
        CEdit edit;
        edit.Attach(&widget);
        char buffer[16];
        // The fill makes a stray terminator visible behind the copied bytes. The row with a limit
        // of 100 depends on the text having just five bytes, since the buffer holds 16.
        std::memset(buffer, 'X', sizeof buffer);
        const int count = edit.GetLine(0, buffer, max);
        QCOMPARE(QByteArray(buffer, count), expected);
        QCOMPARE(buffer[count], 'X'); // no NUL written
        edit.Detach();
    }

    void editingIsUndoable() {
        QLineEdit widget(QString::fromUtf8("名前"));
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        CEdit edit;
        edit.Attach(&widget);

        // Select all, bring the caret into view, clear: Ctrl+Z brings it back.
        edit.SetSel(0, -1);
        QCOMPARE(widget.selectedText(), QString::fromUtf8("名前"));
        edit.ScrollCaret();
        // Clear() has to work as an edit of the selection: QLineEdit's setText() would empty the
        // field too, but drops the undo history.
        edit.Clear();
        QCOMPARE(widget.text(), QString());
        QTest::keyClick(&widget, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(widget.text(), QString::fromUtf8("名前"));

        // Replacing the selection with code page 932 text, and its undo.
        edit.SetSel(1, 2);
        edit.ReplaceSel(kHiraganaA);
        QCOMPARE(widget.text(), QString::fromUtf8("名あ"));
        QTest::keyClick(&widget, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(widget.text(), QString::fromUtf8("名前"));

        // Clear without a selection deletes nothing; -1 as the start deselects.
        edit.SetSel(1, 1);
        edit.Clear();
        QCOMPARE(widget.text(), QString::fromUtf8("名前"));
        edit.SetSel(0, 2);
        edit.SetSel(-1, 0);
        QVERIFY(!widget.hasSelectedText());
        // A start after the end selects the same span, the caret at the end given.
        edit.SetSel(2, 0);
        // The order of the arguments shows in the caret alone: the anchor is at 2 and the caret at
        // 0.
        QCOMPARE(widget.selectedText(), QString::fromUtf8("名前"));
        QCOMPARE(widget.cursorPosition(), 0);
        edit.Detach();
    }
};

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
