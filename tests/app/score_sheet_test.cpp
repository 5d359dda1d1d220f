// The score sheet end to end: the real dialog on its real widgets, driven by
// keys and clicks, its message boxes and save dialog answered as a user would,
// the result file read back byte for byte.
#include "app/board_launch.h"
#include "app/score_app.h"
#include "app/score_sheet_dlg.h"
#include "logic/song_roulette.h"
#include "platform/controls.h"
#include "tests/app/sheet_driver.h"
#include "tests/common/modal.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <functional>

using namespace quelmar::test;

namespace {

// The tests' application object: the program's own, with the help request
// recorded on its way to the platform.
class TestApp : public CScoreApp {
public:
    void WinHelp(DWORD_PTR dwData, UINT nCmd) override {
        m_helpTopics.push_back(dwData);
        CScoreApp::WinHelp(dwData, nCmd);
    }
    QList<DWORD_PTR> m_helpTopics;
};

TestApp g_app;

const QString kIncomplete = QString::fromUtf8("結果を出力する前に、３曲すべてを選んでください。");
const QString kParseUint = "Please enter a positive integer.";
const QString kAboutTitle = QString::fromUtf8("バージョン情報 Quelmar");
const QString kAboutItem = QString::fromUtf8("バージョン情報 Quelmar(&A)...");
const QString kBoardItem = QString::fromUtf8("順位表を表示(&B)...");
const QString kBoardFailed = QString::fromUtf8("順位表を表示できませんでした。");

// Runs a fresh score sheet modally with `body` inside its loop; ends it if the
// body left it open. Answers what DoModal answered.
INT_PTR RunSheet(const std::function<void(CScoreSheetDlg&, const SheetControls&)>& body) {
    CScoreSheetDlg dlg;
    auto opened = OnNextModal(
        [&](QWidget*) {
            const SheetControls c = FindControls(dlg);
            if (AllFound(c)) {
                body(dlg, c);
            } else {
                QTest::qFail("a control of the score sheet is missing", __FILE__, __LINE__);
            }
            if (dlg.GetSafeHwnd() != nullptr && dlg.GetSafeHwnd()->isVisible()) {
                dlg.EndDialog(IDCANCEL);
            }
        },
        10000, nullptr);
    const INT_PTR result = dlg.DoModal();
    if (!*opened) {
        QTest::qFail("the score sheet never opened", __FILE__, __LINE__);
    }
    return result;
}

QStringList Texts(const QList<QLineEdit*>& boxes) {
    QStringList texts;
    for (QLineEdit* box : boxes) {
        texts << box->text();
    }
    return texts;
}

QByteArray Title(int entry) {
    return QByteArray(g_songTable[entry].szTitle);
}

// One result line as the file must hold it: the total, the name, then each
// slot's title with "score/max( pct)".
QByteArray ResultLine(const QByteArray& total, const QByteArray& name,
                      const std::array<std::pair<int, QByteArray>, 3>& songs) {
    QByteArray line = total + ' ' + name;
    for (const auto& [entry, numbers] : songs) {
        line += "\x81\x40" + Title(entry) + ' ' + numbers;
    }
    return line + '\n';
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The sheet of the worked example with three different maxima, typed in the
// order an organiser would: name, scores, then the songs.
struct Contestant {
    int entries[3];
};

Contestant EnterWorkedExample(const SheetControls& c, const QString& name) {
    const Contestant who = {{EntryWithMax(72173), EntryWithMax(57867), EntryWithMax(68441)}};
    Commit(c.name, name);
    const char* scores[3] = {"35918", "19072", "61614"};
    for (int i = 0; i < 3; ++i) {
        TypeOver(c.score[i], scores[i]);
    }
    for (int i = 0; i < 3; ++i) {
        ChooseSong(c.song[i], who.entries[i]);
    }
    return who;
}

QByteArray WorkedExampleLine(const Contestant& who, const QByteArray& name) {
    return ResultLine(" 57.5833", name,
                      {{{who.entries[0], "35918/72173( 49.77)"},
                        {who.entries[1], "19072/57867( 32.96)"},
                        {who.entries[2], "61614/68441( 90.02)"}}});
}

// A stand-in for quelmar-board on PATH, for as long as it lives: it writes
// the arguments it was started with, one a line, and ends. `script` "" puts
// nothing there, so no board can be found.
class BoardOnPath {
public:
    explicit BoardOnPath(
        const QByteArray& script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n",
        const QString& name = "quelmar-board")
        : m_name(name), m_oldPath(qgetenv("PATH")) {
        if (!script.isEmpty()) {
            QFile file(m_dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(script);
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()));
    }
    ~BoardOnPath() { qputenv("PATH", m_oldPath); }
    BoardOnPath(const BoardOnPath&) = delete;
    BoardOnPath& operator=(const BoardOnPath&) = delete;

    QString Dir() const { return m_dir.path(); }
    // The arguments the board was started with; empty until it ran.
    QStringList Arguments() const {
        QFile file(m_dir.filePath(m_name + ".args"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QString m_name;
    QByteArray m_oldPath;
};

// The desk's secret as the stand-in server below says it.
const QString kDeskToken = "q7XkP2mZ9vR4tW1yB6nC3dF8gH5jL0sA";

// A stand-in for quelmar-web --desk: its arguments appended to "$0.args" at
// each start, then its serving line and desk line, as the server says them.
QByteArray WebStandIn() {
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n"
           "echo 'quelmar-web: serving http://127.0.0.1:45678/ (the page), /overlay and "
           "/standings.json'\n"
           "echo 'desk: http://127.0.0.1:45678/desk#" +
           kDeskToken.toLatin1() + "'\nexec /bin/sleep 600\n";
}

// What QDesktopServices was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> m_urls;
    // Called by name, as QDesktopServices calls a handler.
    Q_INVOKABLE void open(const QUrl& url) { m_urls << url; }
};

// Every process's argument list that holds `text`.
QStringList ArgumentListsHolding(const QString& text) {
    QStringList found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile file("/proc/" + pid + "/cmdline");
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8())) {
            found << pid;
        }
    }
    return found;
}

// Opens the system menu by its key and picks the item whose access key is
// `key`; the menu may run its own loop, so it is answered from a timer.
void PickSystemMenuItem(QWidget* window, Qt::Key key) {
    QTimer menuPoll;
    QObject::connect(&menuPoll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuPoll.stop();
            QTest::keyClick(menu, key);
        }
    });
    menuPoll.start(10);
    QTest::keyClick(window, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(!menuPoll.isActive());
}

} // namespace

class ScoreSheetTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QGuiApplication::clipboard()->clear(); }
    void cleanup() { QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty()); }

    void startState() {
        RunSheet([](CScoreSheetDlg&, const SheetControls& c) {
            QCOMPARE(c.window->windowTitle(), QString("Quelmar"));
            QCOMPARE(Texts(c.Numbers()), QStringList(10, "0"));
            QVERIFY(c.name->text().isEmpty());
            QTRY_COMPARE(c.window->focusWidget(), c.name);
            for (QComboBox* song : c.song) {
                QCOMPARE(song->currentIndex(), -1);
                QCOMPARE(song->count(), SONG_COUNT);
                for (int i = 0; i < SONG_COUNT; ++i) {
                    QCOMPARE(song->itemText(i), Cp932ToUnicode(g_songTable[i].szTitle));
                }
            }
            QVERIFY(c.output->isDefault());
            QVERIFY(!c.exit->isDefault());
        });
    }

    // The worked examples on the real table: scores typed before or after the
    // songs are chosen, so the total comes from the held percentages or from
    // the ones read back from their 15-digit texts.
    void workedExamples_data() {
        QTest::addColumn<QList<int>>("maxima");
        QTest::addColumn<QStringList>("scores");
        QTest::addColumn<bool>("songsFirst");
        QTest::addColumn<QStringList>("percents");
        QTest::addColumn<QString>("total");

        QTest::newRow("additions in the order slot 2, 3, 1")
            << QList<int>{72173, 57867, 68441} << QStringList{"35918", "19072", "61614"} << false
            << QStringList{"49.7665331910825", "32.9583354934591", "90.024985023597"}
            << "57.5832845693796";
        QTest::newRow("multiplied by one third, not divided by 3")
            << QList<int>{73417, 83991, 72795} << QStringList{"58305", "16606", "17333"} << false
            << QStringList{} << "40.9993595822779";
        QTest::newRow("round trip: songs first, totals from the texts")
            << QList<int>{69063, 69063, 69063} << QStringList{"30000", "30000", "20000"} << true
            << QStringList{"43.4385995395508", "43.4385995395508", "28.9590663597006"}
            << "38.6120884796007";
        QTest::newRow("round trip: scores first, totals from held values")
            << QList<int>{69063, 69063, 69063} << QStringList{"30000", "30000", "20000"} << false
            << QStringList{"43.4385995395508", "43.4385995395508", "28.9590663597006"}
            << "38.6120884796008";
        QTest::newRow("division before multiplication")
            << QList<int>{69063, 69063, 69063} << QStringList{"48000", "0", "0"} << true
            << QStringList{"69.5017592632813", "0", "0"} << "23.1672530877604";
        QTest::newRow("two-step rounding of the text")
            << QList<int>{69063, 69063, 69063} << QStringList{"6596", "0", "0"} << true
            << QStringList{"9.55070008542925", "0", "0"} << "3.18356669514308";
        QTest::newRow("above the maximum, nothing limits it")
            << QList<int>{69063, 69063, 69063} << QStringList{"70000", "69063", "0"} << true
            << QStringList{"101.356732258952", "100", "0"} << "67.118910752984";
        QTest::newRow("scores of 2^31 and up count as unsigned")
            << QList<int>{69063, 69063, 69063} << QStringList{"2147483648", "0", "0"} << true
            << QStringList{"3109456.07344019", "0", "0"} << "1036485.3578134";
    }

    void workedExamples() {
        QFETCH(QList<int>, maxima);
        QFETCH(QStringList, scores);
        QFETCH(bool, songsFirst);
        QFETCH(QStringList, percents);
        QFETCH(QString, total);

        RunSheet([&](CScoreSheetDlg&, const SheetControls& c) {
            int entries[3];
            for (int i = 0; i < 3; ++i) {
                entries[i] = EntryWithMax(static_cast<std::uint32_t>(maxima[i]));
                QVERIFY2(entries[i] >= 0, "the table has no song with this maximum");
            }
            auto chooseSongs = [&] {
                for (int i = 0; i < 3; ++i) {
                    ChooseSong(c.song[i], entries[i]);
                    QCOMPARE(c.song[i]->currentIndex(), entries[i]);
                    QCOMPARE(c.max[i]->text(), QString::number(maxima[i]));
                }
            };
            if (songsFirst) {
                chooseSongs();
            }
            for (int i = 0; i < 3; ++i) {
                if (scores[i] == "0") {
                    continue; // the box shows it already
                }
                TypeOver(c.score[i], scores[i]);
                QCOMPARE(c.score[i]->text(), scores[i]);
                if (!songsFirst) {
                    QCOMPARE(c.percent[i]->text(), QString("0")); // no song yet
                }
            }
            if (!songsFirst) {
                chooseSongs();
            }
            if (!percents.isEmpty()) {
                QCOMPARE(Texts({c.percent[0], c.percent[1], c.percent[2]}), percents);
            }
            QCOMPARE(c.total->text(), total);
        });
    }

    // What a score box shows after a text was typed or pasted into it, on a
    // song with the maximum 24590.
    void scoreTexts_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("caretAfter"); // -1: the box was rewritten
        QTest::addColumn<QString>("percent");

        // Typed at the caret into a box that shows `before`.
        QTest::newRow("5 behind the 0")
            << "0" << 1 << "5" << false << "5" << -1 << "0.0203334688897926";
        QTest::newRow("0 behind the 5 stays as typed")
            << "5" << 1 << "0" << false << "50" << 2 << "0.203334688897926";
        QTest::newRow("1 in front of 50 stays as typed")
            << "50" << 0 << "1" << false << "150" << 1 << "0.610004066693778";
        QTest::newRow("a letter ends the number")
            << "0" << 1 << "12a" << false << "12" << -1 << "0.0488003253355022";
        QTest::newRow("2^32 wraps to 0") << "0" << 1 << "4294967296" << false << "0" << -1 << "0";
        // Pasted over the whole text: one change.
        QTest::newRow("leading blank")
            << "0" << 0 << " 7" << true << "7" << -1 << "0.0284668564457096";
        QTest::newRow("minus one is the largest value")
            << "0" << 0 << "-1" << true << "4294967295" << -1 << "17466316.7751118";
        QTest::newRow("leading zeros")
            << "123" << 0 << "007" << true << "7" << -1 << "0.0284668564457096";
    }

    void scoreTexts() {
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, input);
        QFETCH(bool, pasted);
        QFETCH(QString, shown);
        QFETCH(int, caretAfter);
        QFETCH(QString, percent);

        RunSheet([&](CScoreSheetDlg&, const SheetControls& c) {
            const int entry = EntryWithMax(24590);
            QVERIFY(entry >= 0);
            ChooseSong(c.song[1], entry);
            if (before != "0") {
                TypeOver(c.score[1], before);
            }
            QCOMPARE(c.score[1]->text(), before);
            if (pasted) {
                PasteOver(c.score[1], input);
            } else {
                c.score[1]->setCursorPosition(caret);
                QTest::keyClicks(c.score[1], input);
            }
            QCOMPARE(c.score[1]->text(), shown);
            QCOMPARE(c.percent[1]->text(), percent);
            if (caretAfter >= 0) {
                QCOMPARE(c.score[1]->cursorPosition(), caretAfter);
            }
        });
    }

    // A text that does not read: the message box, then the last value again.
    void unreadableScore_data() {
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("typed"); // empty: the whole text deleted
        QTest::newRow("whole text deleted") << 0 << QString();
        QTest::newRow("letter in front of the digits") << 0 << "x";
    }

    void unreadableScore() {
        QFETCH(int, caret);
        QFETCH(QString, typed);

        RunSheet([&](CScoreSheetDlg&, const SheetControls& c) {
            const int entry = EntryWithMax(69063);
            ChooseSong(c.song[0], entry);
            TypeOver(c.score[0], "48000");
            TypeOver(c.score[2], "7");
            const QStringList before = Texts(c.Numbers());

            MessageSeen seen;
            ModalScript script(c.window);
            script.Then(IsMessageBox(), PressOk(&seen));
            if (typed.isEmpty()) {
                QTest::keyClick(c.score[0], Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(c.score[0], Qt::Key_Delete);
            } else {
                c.score[0]->setCursorPosition(caret);
                QTest::keyClicks(c.score[0], typed);
            }
            QVERIFY(script.AllAnswered());
            QVERIFY2(script.Strays().isEmpty(), qPrintable(script.Strays().join(", ")));
            QCOMPARE(seen.text, kParseUint);
            QCOMPARE(seen.title, QString("Quelmar"));
            QCOMPARE(seen.icon, QMessageBox::Warning);
            QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

            QCOMPARE(Texts(c.Numbers()), before);
            QTRY_COMPARE(c.window->focusWidget(), c.score[0]);
        });
    }

    // Ticks are sent by the test, so every draw is known: the generator's
    // first values 41, 18467, 6334 give the entries 41, 53 and 10.
    void rouletteDrawsAndTimer() {
        RunSheet([](CScoreSheetDlg& dlg, const SheetControls& c) {
            TypeOver(c.score[1], "1000");
            QCOMPARE(TimersOf(c.window, ROULETTE_TICK_MS), 0);

            QTest::mouseClick(c.spin[0], Qt::LeftButton);
            QCOMPARE(TimersOf(c.window, ROULETTE_TICK_MS), 1);
            const auto timerIds = [&] {
                QList<int> ids;
                QList<QObject*> objects = c.window->findChildren<QObject*>();
                objects.prepend(c.window);
                for (QObject* o : objects) {
                    for (const auto& t :
                         QAbstractEventDispatcher::instance()->registeredTimers(o)) {
                        if (t.interval == ROULETTE_TICK_MS) {
                            ids << t.timerId;
                        }
                    }
                }
                return ids;
            };
            const QList<int> first = timerIds();
            QTest::mouseClick(c.spin[1], Qt::LeftButton);
            QTest::mouseClick(c.spin[2], Qt::LeftButton);
            // Starting more slots neither adds a timer nor restarts the one.
            QCOMPARE(timerIds(), first);
            // A click changes nothing on the sheet.
            QCOMPARE(c.song[0]->currentIndex(), -1);
            QCOMPARE(c.max[0]->text(), QString("0"));

            dlg.SendMessage(WM_TIMER, 0);
            QCOMPARE(c.song[0]->currentIndex(), 41);
            QCOMPARE(c.song[1]->currentIndex(), 53);
            QCOMPARE(c.song[2]->currentIndex(), 10);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(c.max[i]->text(),
                         QString::number(g_songTable[c.song[i]->currentIndex()].nMaxScore));
            }
            QCOMPARE(c.percent[0]->text(), QString("0"));
            QCOMPARE(c.percent[2]->text(), QString("0"));
            QVERIFY(c.percent[1]->text() != "0");

            // Slot 2 stops: the next tick draws for slots 1 and 3 only
            // (26500 and 19169: entries 26 and 11) and slot 2 keeps entry 53.
            QTest::mouseClick(c.spin[1], Qt::LeftButton);
            QCOMPARE(TimersOf(c.window, ROULETTE_TICK_MS), 1);
            dlg.SendMessage(WM_TIMER, 0);
            QCOMPARE(c.song[0]->currentIndex(), 26);
            QCOMPARE(c.song[1]->currentIndex(), 53);
            QCOMPARE(c.song[2]->currentIndex(), 11);
            QCOMPARE(c.max[1]->text(), QString::number(g_songTable[53].nMaxScore));

            // The real timer draws on its own while slots spin.
            QTRY_VERIFY(c.song[0]->currentIndex() != 26);

            // The last slot to stop stops the timer; the songs stay.
            QTest::mouseClick(c.spin[0], Qt::LeftButton);
            QCOMPARE(TimersOf(c.window, ROULETTE_TICK_MS), 1);
            QTest::mouseClick(c.spin[2], Qt::LeftButton);
            QCOMPARE(TimersOf(c.window, ROULETTE_TICK_MS), 0);
            const QStringList stopped = Texts(c.Numbers());
            const int kept[3] = {c.song[0]->currentIndex(), c.song[1]->currentIndex(),
                                 c.song[2]->currentIndex()};
            QCoreApplication::processEvents();
            QCOMPARE(Texts(c.Numbers()), stopped);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(c.song[i]->currentIndex(), kept[i]);
                QVERIFY(kept[i] >= 0);
            }
        });
    }

    void clearWhileSpinning() {
        RunSheet([](CScoreSheetDlg& dlg, const SheetControls& c) {
            Commit(c.name, QString::fromUtf8("山田"));
            ChooseSong(c.song[1], 5);
            TypeOver(c.score[1], "1234");
            QTest::mouseClick(c.spin[0], Qt::LeftButton);
            dlg.SendMessage(WM_TIMER, 0);
            QCOMPARE(c.song[0]->currentIndex(), 41);

            QTest::mouseClick(c.clear, Qt::LeftButton);
            QCOMPARE(Texts(c.Numbers()), QStringList(10, "0"));
            for (QComboBox* song : c.song) {
                QCOMPARE(song->currentIndex(), -1);
            }
            QVERIFY(c.name->text().isEmpty());
            // Clearing leaves the roulette alone: the slot goes on spinning.
            QCOMPARE(TimersOf(c.window, ROULETTE_TICK_MS), 1);
            dlg.SendMessage(WM_TIMER, 0);
            QCOMPARE(c.song[0]->currentIndex(), 18467 % SONG_COUNT);
            QCOMPARE(c.max[0]->text(), QString::number(g_songTable[18467 % SONG_COUNT].nMaxScore));
            QCOMPARE(c.percent[0]->text(), QString("0"));
            QCOMPARE(c.song[1]->currentIndex(), -1);
            QTest::mouseClick(c.spin[0], Qt::LeftButton);
        });
    }

    void clearThenUndoName() {
        RunSheet([](CScoreSheetDlg&, const SheetControls& c) {
            const QString name = QString::fromUtf8("佐藤 花子");
            Commit(c.name, name);
            EnterWorkedExample(c, QString());
            QTest::mouseClick(c.clear, Qt::LeftButton);
            QVERIFY(c.name->text().isEmpty());
            QCOMPARE(Texts(c.Numbers()), QStringList(10, "0"));
            QTest::keyClick(c.name, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(c.name->text(), name);
            // Only the name comes back; the sheet stays clear.
            QCOMPARE(Texts(c.Numbers()), QStringList(10, "0"));
        });
    }

    // Output through the real save dialog: two contestants appended to one
    // file, names with format characters and double-byte characters (0x5C as
    // a trail byte among them) written as their code page 932 bytes.
    void outputAppendsToTheChosenFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("contest.txt");

        RunSheet([&](CScoreSheetDlg&, const SheetControls& c) {
            const Contestant first = EnterWorkedExample(c, QString::fromUtf8("%s山田ソ表%d"));
            {
                ModalScript script(c.window);
                script.Then(IsFileDialog(), SaveAs(path));
                QTest::mouseClick(c.output, Qt::LeftButton);
                QVERIFY(script.AllAnswered());
                QVERIFY2(script.Strays().isEmpty(), qPrintable(script.Strays().join(", ")));
            }
            const QByteArray line1 =
                WorkedExampleLine(first, "%s\x8e\x52\x93\x63\x83\x5c\x95\x5c%d");
            QCOMPARE(ReadAll(path), line1);
            // Output changes nothing on the sheet.
            QCOMPARE(c.total->text(), QString("57.5832845693796"));

            QTest::mouseClick(c.clear, Qt::LeftButton);
            Commit(c.name, "Bob");
            const int e = EntryWithMax(69063);
            for (int i = 0; i < 3; ++i) {
                ChooseSong(c.song[i], e);
            }
            TypeOver(c.score[0], "69063");
            {
                ModalScript script(c.window);
                script.Then(IsFileDialog(), SaveAs(path)).Then(IsMessageBox(), PressYes());
                QTest::mouseClick(c.output, Qt::LeftButton);
                QVERIFY(script.AllAnswered());
                QVERIFY2(script.Strays().isEmpty(), qPrintable(script.Strays().join(", ")));
            }
            const QByteArray line2 = ResultLine(
                " 33.3333", "Bob",
                {{{e, "69063/69063(100.00)"}, {e, "0/69063(  0.00)"}, {e, "0/69063(  0.00)"}}});
            QCOMPARE(ReadAll(path), line1 + line2);
        });
    }

    // A name longer than the line takes: its first 255 bytes, never half a
    // double-byte character.
    void longNameIsCut_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("300 ASCII bytes") << QString(300, 'n') << QByteArray(255, 'n');
        QTest::newRow("150 double-byte characters")
            << QString(150, QChar(0x3042)) << QByteArray("\x82\xa0").repeated(127);
    }

    void longNameIsCut() {
        QFETCH(QString, name);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("long.txt");

        RunSheet([&](CScoreSheetDlg&, const SheetControls& c) {
            const Contestant who = EnterWorkedExample(c, name);
            QCOMPARE(c.name->text(), name); // the box itself holds all of it
            ModalScript script(c.window);
            script.Then(IsFileDialog(), SaveAs(path));
            QTest::mouseClick(c.output, Qt::LeftButton);
            QVERIFY(script.AllAnswered());
            QCOMPARE(ReadAll(path), WorkedExampleLine(who, written));
        });
    }

    // An opened list without a selection highlights nothing: Alt+Down, Down,
    // Down, Enter picks the second entry. With a selection it opens there.
    void openedListPicksByArrowKeys() {
        RunSheet([](CScoreSheetDlg&, const SheetControls& c) {
            QComboBox* list = c.song[0];
            bool highlighted = false;
            auto pick = [list, &highlighted](int downs) {
                QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
                QAbstractItemView* view = list->view();
                QTRY_VERIFY(view->isVisible());
                highlighted = view->currentIndex().isValid() ||
                              !view->selectionModel()->selectedIndexes().isEmpty();
                for (int i = 0; i < downs; ++i) {
                    QTest::keyClick(view, Qt::Key_Down);
                }
                QTest::keyClick(view, Qt::Key_Return);
                QTRY_VERIFY(!view->isVisible());
            };
            pick(2);
            QVERIFY2(!highlighted, "the list without a selection opened with an entry highlighted");
            QCOMPARE(list->currentIndex(), 1);
            QCOMPARE(c.max[0]->text(), QString::number(g_songTable[1].nMaxScore));
            pick(1);
            QVERIFY(highlighted);
            QCOMPARE(list->currentIndex(), 2);
            QCOMPARE(c.max[0]->text(), QString::number(g_songTable[2].nMaxScore));
        });
    }

    // Mended: the name box is a single line. A line break or any other
    // control character pasted or committed into it becomes one space as the
    // box receives it, so a pasted line break cannot forge a second result
    // line, and the file holds what the box shows.
    void nameHoldsNoControlCharacter_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("pasted"); // else committed by the input method
        QTest::addColumn<QString>("shown");

        QTest::newRow("pasted line feed forging a line")
            << "Line1\nFAKE 100.0000 X" << true << "Line1 FAKE 100.0000 X";
        QTest::newRow("pasted CR LF") << "Ann\r\nBee" << true << "Ann  Bee";
        QTest::newRow("pasted tab") << "Ann\tBee" << true << "Ann Bee";
        QTest::newRow("pasted NUL, U+001F and DEL")
            << QString("a") + QChar(0) + "b\x1f" + "c\x7f" << true << "a b c ";
        QTest::newRow("committed line feed")
            << QString::fromUtf8("山田\n太郎") << false << QString::fromUtf8("山田 太郎");
    }

    void nameHoldsNoControlCharacter() {
        QFETCH(QString, input);
        QFETCH(bool, pasted);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("contest.txt");

        RunSheet([&](CScoreSheetDlg&, const SheetControls& c) {
            const Contestant who = EnterWorkedExample(c, "");
            if (pasted) {
                PasteOver(c.name, input);
            } else {
                Commit(c.name, input);
            }
            QCOMPARE(c.name->text(), shown);
            // An ordinary edit: undo takes it back and redo brings it again.
            QTest::keyClick(c.name, Qt::Key_Z, Qt::ControlModifier);
            QVERIFY2(!c.name->text().contains(shown), qPrintable(c.name->text()));
            QTest::keyClick(c.name, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(c.name->text(), shown);
            // Typing goes on behind it, as in any name.
            QTest::keyClicks(c.name, "!");
            QCOMPARE(c.name->text(), shown + "!");

            ModalScript script(c.window);
            script.Then(IsFileDialog(), SaveAs(path));
            QTest::mouseClick(c.output, Qt::LeftButton);
            QVERIFY(script.AllAnswered());
            QVERIFY2(script.Strays().isEmpty(), qPrintable(script.Strays().join(", ")));
            QCOMPARE(ReadAll(path),
                     WorkedExampleLine(who, QByteArray(UnicodeToCp932(shown + "!").c_str())));
        });
    }

    // Mended: a name with characters the code page cannot hold is not written
    // with "?" in their place. A warning names them; no save dialog opens and
    // the sheet and the name stay, to be corrected. Characters the table holds
    // under another code point are written as it maps them.
    void nameTheCodePageCannotHold_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("listed"); // empty: the name is written

        QTest::newRow("accented Latin and an emoji")
            << QString::fromUtf8("Café😀") << QString::fromUtf8("「é」(U+00E9)、「😀」(U+1F600)");
        QTest::newRow("Hangul, each once")
            << QString::fromUtf8("김민준 김")
            << QString::fromUtf8("「김」(U+AE40)、「민」(U+BBFC)、「준」(U+C900)");
        QTest::newRow("combining accent")
            << QString::fromUtf8("Jose\u0301") << QString::fromUtf8("「\u0301」(U+0301)");
        QTest::newRow("Japanese outside the table")
            << QString::fromUtf8("𠮷野家") << QString::fromUtf8("「𠮷」(U+20BB7)");
        QTest::newRow("wave dash held as the table maps it")
            << QString::fromUtf8("A〜Z") << QString();
    }

    void nameTheCodePageCannotHold() {
        QFETCH(QString, name);
        QFETCH(QString, listed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("contest.txt");

        RunSheet([&](CScoreSheetDlg&, const SheetControls& c) {
            const Contestant who = EnterWorkedExample(c, name);
            const QStringList before = Texts(c.Numbers());
            MessageSeen seen;
            ModalScript script(c.window, 1000);
            if (listed.isEmpty()) {
                script.Then(IsFileDialog(), SaveAs(path));
            } else {
                script.Then(IsMessageBox(), PressOk(&seen));
            }
            QTest::mouseClick(c.output, Qt::LeftButton);
            QVERIFY(script.AllAnswered());
            QVERIFY2(script.Strays().isEmpty(), qPrintable(script.Strays().join(", ")));
            if (listed.isEmpty()) {
                QCOMPARE(ReadAll(path), WorkedExampleLine(who, "A\x81\x60Z"));
                return;
            }
            QCOMPARE(seen.text,
                     QString::fromUtf8("名前に、結果ファイルに書けない文字があります：") + listed +
                         QString::fromUtf8("\n名前を直してから、もう一度出力してください。"));
            QCOMPARE(seen.title, QString("Quelmar"));
            QCOMPARE(seen.icon, QMessageBox::Warning);
            QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(c.name->text(), name);
            QCOMPARE(Texts(c.Numbers()), before);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(c.song[i]->currentIndex(), who.entries[i]);
            }
        });
        QVERIFY(!listed.isEmpty() || QFile::exists(path));
        QVERIFY(listed.isEmpty() || QDir(dir.path()).isEmpty());
    }

    // Mended: an incomplete sheet says why instead of a save dialog that
    // would write nothing.
    void incompleteSheetWarns() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        RunSheet([&](CScoreSheetDlg&, const SheetControls& c) {
            Commit(c.name, "Alice");
            ChooseSong(c.song[0], 3);
            ChooseSong(c.song[2], 4);
            TypeOver(c.score[0], "5000");
            const QStringList before = Texts(c.Numbers());

            MessageSeen seen;
            ModalScript script(c.window, 1000);
            script.Then(IsMessageBox(), PressOk(&seen));
            QTest::mouseClick(c.output, Qt::LeftButton);
            QVERIFY(script.AllAnswered());
            QVERIFY2(script.Strays().isEmpty(), qPrintable(script.Strays().join(", ")));
            QCOMPARE(seen.text, kIncomplete);
            QCOMPARE(seen.title, QString("Quelmar"));
            QCOMPARE(seen.icon, QMessageBox::Warning);
            QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(Texts(c.Numbers()), before);
            QCOMPARE(c.name->text(), QString("Alice"));
            QCOMPARE(c.song[0]->currentIndex(), 3);
            QCOMPARE(c.song[1]->currentIndex(), -1);
        });
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // A full disk: the platform's stop-icon message naming the file, and the
    // sheet goes on as it was.
    void outputOntoFullDisk() {
        RunSheet([](CScoreSheetDlg&, const SheetControls& c) {
            EnterWorkedExample(c, "Carol");
            const QStringList before = Texts(c.Numbers());
            MessageSeen seen;
            ModalScript script(c.window);
            script.Then(IsFileDialog(), SaveAs("/dev/full"))
                .Then(IsMessageBox(), PressYes())
                .Then(IsMessageBox(), PressOk(&seen));
            QTest::mouseClick(c.output, Qt::LeftButton);
            QVERIFY(script.AllAnswered());
            QVERIFY2(script.Strays().isEmpty(), qPrintable(script.Strays().join(", ")));
            QCOMPARE(seen.icon, QMessageBox::Critical);
            QVERIFY2(seen.text.contains("/dev/full"), qPrintable(seen.text));
            QCOMPARE(seen.title, QString("Quelmar"));

            QVERIFY(c.window->isVisible());
            QCOMPARE(Texts(c.Numbers()), before);
            TypeOver(c.score[0], "72173");
            QCOMPARE(c.percent[0]->text(), QString("100"));
        });
    }

    // Enter in a score box presses the default button, the output.
    void enterInScoreBoxOutputs() {
        RunSheet([](CScoreSheetDlg&, const SheetControls& c) {
            EnterWorkedExample(c, "Dave");
            QTest::mouseClick(c.score[1], Qt::LeftButton);
            QTRY_COMPARE(c.window->focusWidget(), c.score[1]);
            ModalScript script(c.window);
            script.Then(IsFileDialog(), CancelDialog());
            QTest::keyClick(c.score[1], Qt::Key_Return);
            QVERIFY(script.AllAnswered());
            QVERIFY2(script.Strays().isEmpty(), qPrintable(script.Strays().join(", ")));
            QVERIFY(c.window->isVisible());
        });
    }

    // The exit button reads every box first; a text that does not read keeps
    // the dialog open. Such a text cannot be typed (each change is read at
    // once), so it is put in with the box's signals blocked.
    void exitWithBadTextStaysOpen() {
        bool stayedOpen = false;
        const INT_PTR result = RunSheet([&](CScoreSheetDlg&, const SheetControls& c) {
            TypeOver(c.score[2], "321");
            {
                const QSignalBlocker quiet(c.score[2]);
                c.score[2]->setText("abc");
            }
            MessageSeen seen;
            ModalScript script(c.window);
            script.Then(IsMessageBox(), PressOk(&seen));
            QTest::mouseClick(c.exit, Qt::LeftButton);
            QVERIFY(script.AllAnswered());
            QCOMPARE(seen.text, kParseUint);
            stayedOpen = c.window->isVisible();
            QVERIFY(stayedOpen);
            QTRY_COMPARE(c.window->focusWidget(), c.score[2]);
            QCOMPARE(c.score[2]->selectedText(), QString("abc"));

            TypeOver(c.score[2], "321");
            QTest::mouseClick(c.exit, Qt::LeftButton);
        });
        QVERIFY(stayedOpen);
        QCOMPARE(result, INT_PTR(IDOK));
    }

    // Esc ends the sheet without reading a box, bad texts and all.
    void escapeCancels() {
        const INT_PTR result = RunSheet([](CScoreSheetDlg&, const SheetControls& c) {
            {
                const QSignalBlocker quiet(c.score[0]);
                c.score[0]->setText("abc");
            }
            ModalScript script(c.window, 1000);
            QTest::keyClick(c.score[0], Qt::Key_Escape);
            QVERIFY(script.Strays().isEmpty());
        });
        QCOMPARE(result, INT_PTR(IDCANCEL));
    }

    // The About item: on the system menu after a separator, the board item
    // below it, and every command id from 0x0010 to 0x001F opens the About box.
    void aboutFromSystemMenu() {
        RunSheet([](CScoreSheetDlg& dlg, const SheetControls& c) {
            QStringList items;
            {
                ModalScript script(c.window);
                script.Then(HasTitle(kAboutTitle), CancelDialog());
                // The menu may run its own loop: it is answered from a timer.
                QTimer menuPoll;
                QObject::connect(&menuPoll, &QTimer::timeout, [&] {
                    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    if (menu == nullptr) {
                        return;
                    }
                    menuPoll.stop();
                    for (QAction* a : menu->actions()) {
                        items << (a->isSeparator() ? QString("-") : a->text());
                    }
                    QTest::keyClick(menu, Qt::Key_A); // the item's access key
                });
                menuPoll.start(10);
                QTest::keyClick(c.window, Qt::Key_F10, Qt::ShiftModifier);
                QTRY_VERIFY(script.AllAnswered());
                QVERIFY2(script.Strays().isEmpty(), qPrintable(script.Strays().join(", ")));
            }
            QVERIFY(items.size() >= 4);
            QCOMPARE(items.last(), QString::fromUtf8("訂正・確認(&D)..."));
            QCOMPARE(items[items.size() - 2], kBoardItem);
            QCOMPARE(items[items.size() - 3], kAboutItem);
            QCOMPARE(items[items.size() - 4], QString("-"));

            for (UINT id = 0x0010; id <= 0x001F; ++id) {
                ModalScript script(c.window);
                script.Then(HasTitle(kAboutTitle), CancelDialog());
                dlg.SendMessage(WM_SYSCOMMAND, id);
                QVERIFY2(script.AllAnswered(), qPrintable(QString::number(id, 16)));
            }
            {
                ModalScript script(c.window, 500);
                dlg.SendMessage(WM_SYSCOMMAND, 0x0040);
                QVERIFY(script.Strays().isEmpty());
            }
            // Other commands are the platform's: minimize.
            dlg.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
            QTRY_VERIFY(c.window->isMinimized());
            c.window->showNormal();
        });
    }

    // F1 asks for the score sheet's topic; with no help file the platform
    // says it could not.
    void helpKey() {
        g_app.m_helpTopics.clear();
        RunSheet([](CScoreSheetDlg&, const SheetControls& c) {
            MessageSeen seen;
            ModalScript script(c.window);
            script.Then(IsMessageBox(), PressOk(&seen));
            QTest::keyClick(c.name, Qt::Key_F1);
            QVERIFY(script.AllAnswered());
            QCOMPARE(seen.text, QString("Failed to launch help."));
        });
        QCOMPARE(g_app.m_helpTopics, QList<DWORD_PTR>{0x20066});
    }

    // The application object runs the sheet as its main window and ends.
    void applicationRunsTheSheet() {
        QWidget* modal = nullptr;
        QWidget* mainWindow = nullptr;
        QString title;
        auto closed = OnNextModal(
            [&](QWidget* w) {
                modal = w;
                CWnd* main = AfxGetMainWnd();
                mainWindow = main != nullptr ? main->GetSafeHwnd() : nullptr;
                title = w->windowTitle();
                QTest::keyClick(w, Qt::Key_Escape);
            },
            10000, nullptr);
        QCOMPARE(g_app.InitInstance(), FALSE);
        QVERIFY(*closed);
        QVERIFY(modal != nullptr);
        QCOMPARE(mainWindow, modal);
        QCOMPARE(title, QString("Quelmar"));
        // The sheet's window was the main window: gone with it.
        QCOMPARE(AfxGetMainWnd(), nullptr);
    }

    // Before any output the board item asks for the contest's files, several
    // at once; the board starts on them with "--" before the paths.
    void boardAsksForFilesBeforeAnyOutput() {
        BoardOnPath board;
        QTemporaryDir dir;
        const QString a = dir.filePath("-station a.txt");
        const QString b = dir.filePath("station b.txt");
        for (const QString& path : {a, b}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        RunSheet([&](CScoreSheetDlg&, const SheetControls& c) {
            ModalScript script(c.window);
            script.Then(IsFileDialog(), [&](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
                dialog->setDirectory(dir.path());
                SaveAs(
                    QString("\"%1\" \"%2\"").arg(QFileInfo(a).fileName(), QFileInfo(b).fileName()))(
                    w);
            });
            PickSystemMenuItem(c.window, Qt::Key_B);
            QTRY_VERIFY(script.AllAnswered());
            QVERIFY2(script.Strays().isEmpty(), qPrintable(script.Strays().join(", ")));
        });
        QTRY_COMPARE(board.Arguments(), (QStringList{"--", a, b}));
    }

    // After an output the board follows the file appended to, without
    // asking; a failed output does not count as one.
    void boardFollowsTheFileAppendedTo() {
        BoardOnPath board;
        QTemporaryDir dir;
        const QString path = dir.filePath("contest.txt");
        RunSheet([&](CScoreSheetDlg& dlg, const SheetControls& c) {
            EnterWorkedExample(c, "Erin");
            {
                ModalScript script(c.window);
                script.Then(IsFileDialog(), SaveAs(path));
                QTest::mouseClick(c.output, Qt::LeftButton);
                QVERIFY(script.AllAnswered());
            }
            {
                ModalScript script(c.window);
                script.Then(IsFileDialog(), SaveAs("/dev/full"))
                    .Then(IsMessageBox(), PressYes())
                    .Then(IsMessageBox(), PressOk(nullptr));
                QTest::mouseClick(c.output, Qt::LeftButton);
                QVERIFY(script.AllAnswered());
            }
            ModalScript script(c.window, 500);
            dlg.SendMessage(WM_SYSCOMMAND, IDM_BOARD);
            QTRY_COMPARE(board.Arguments(), (QStringList{"--", path}));
            QVERIFY2(script.Strays().isEmpty(), qPrintable(script.Strays().join(", ")));
        });
    }

    // A board that cannot be started says why, and the sheet goes on.
    void boardThatCannotStart_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not installed")
            << QByteArray() << QString::fromUtf8("PATH にも見つかりません");
        QTest::newRow("no interpreter")
            << QByteArray("#!/nonexistent/sh\n") << QString("quelmar-board: ");
    }

    void boardThatCannotStart() {
        QFETCH(QByteArray, script);
        QFETCH(QString, reason);
        BoardOnPath board(script);
        QTemporaryDir dir;
        const QString path = dir.filePath("contest.txt");
        RunSheet([&](CScoreSheetDlg& dlg, const SheetControls& c) {
            EnterWorkedExample(c, "Frank");
            MessageSeen seen;
            ModalScript modals(c.window);
            modals.Then(IsFileDialog(), SaveAs(path)).Then(IsMessageBox(), PressOk(&seen));
            QTest::mouseClick(c.output, Qt::LeftButton);
            dlg.SendMessage(WM_SYSCOMMAND, IDM_BOARD);
            QVERIFY(modals.AllAnswered());
            QVERIFY2(modals.Strays().isEmpty(), qPrintable(modals.Strays().join(", ")));
            QVERIFY2(seen.text.startsWith(kBoardFailed + "\n"), qPrintable(seen.text));
            QVERIFY2(seen.text.contains(reason), qPrintable(seen.text));
            QCOMPARE(seen.title, QString("Quelmar"));
            QVERIFY(c.window->isVisible());
        });
    }

    // The desk item starts quelmar-web --desk on a port the system chooses for
    // the file last appended to, and sends the browser to a page of this
    // user's alone that takes it to the desk with the secret in the fragment;
    // no argument list holds the secret. A second use opens it again and
    // starts nothing.
    void deskOpensThroughAPrivatePage() {
        BoardOnPath web(WebStandIn(), "quelmar-web");
        UrlRecorder browser;
        QTemporaryDir dir;
        const QString path = dir.filePath("contest.txt");
        RunSheet([&](CScoreSheetDlg& dlg, const SheetControls& c) {
            EnterWorkedExample(c, "Gina");
            {
                ModalScript script(c.window);
                script.Then(IsFileDialog(), SaveAs(path));
                QTest::mouseClick(c.output, Qt::LeftButton);
                QVERIFY(script.AllAnswered());
            }
            ModalScript script(c.window, 500);
            PickSystemMenuItem(c.window, Qt::Key_D);
            QTRY_COMPARE(browser.m_urls.size(), 1);
            dlg.SendMessage(WM_SYSCOMMAND, IDM_DESK);
            QCOMPARE(browser.m_urls.size(), 2);
            QVERIFY2(script.Strays().isEmpty(), qPrintable(script.Strays().join(", ")));
            QCOMPARE(web.Arguments(),
                     (QStringList{"--desk", "--listen", "127.0.0.1:0", "--", path}));
            QCOMPARE(browser.m_urls[0], browser.m_urls[1]);
            const QUrl page = browser.m_urls[0];
            QVERIFY(page.isLocalFile());
            QVERIFY(!page.toString().contains(kDeskToken));
            QFile file(page.toLocalFile());
            QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                     QFile::ReadOwner | QFile::WriteOwner);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray html = file.readAll();
            QVERIFY2(html.contains("location.replace(\"http://127.0.0.1:45678/desk#" +
                                   kDeskToken.toLatin1() + "\")"),
                     html.constData());
            QCOMPARE(ArgumentListsHolding(kDeskToken), QStringList());
        });
    }

    // A server that cannot start says why, in the sheet's words and its own.
    void deskThatCannotStart() {
        BoardOnPath web("#!/bin/sh\necho 'quelmar-web: cannot listen on 127.0.0.1:0: the port "
                        "is taken' >&2\nexit 2\n",
                        "quelmar-web");
        UrlRecorder browser;
        QTemporaryDir dir;
        RunSheet([&](CScoreSheetDlg& dlg, const SheetControls& c) {
            EnterWorkedExample(c, "Hal");
            MessageSeen seen;
            ModalScript modals(c.window);
            modals.Then(IsFileDialog(), SaveAs(dir.filePath("contest.txt")))
                .Then(IsMessageBox(), PressOk(&seen));
            QTest::mouseClick(c.output, Qt::LeftButton);
            dlg.SendMessage(WM_SYSCOMMAND, IDM_DESK);
            QVERIFY(modals.AllAnswered());
            QCOMPARE(seen.text,
                     QString::fromUtf8("訂正・確認の画面を開けませんでした。\n"
                                       "Web サーバー quelmar-web を起動できませんでした。\n"
                                       "quelmar-web: cannot listen on 127.0.0.1:0: "
                                       "the port is taken"));
            QVERIFY(browser.m_urls.isEmpty());
        });
    }

    // The board program beside the sheet's executable is taken before the
    // one on PATH; one that cannot run is passed over.
    void boardFoundBesideFirst() {
        BoardOnPath onPath;
        QTemporaryDir beside;
        const QString program = beside.filePath("quelmar-board");
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const std::string folder = QFile::encodeName(beside.path()).toStdString();
        const std::string fromPath =
            QFile::encodeName(onPath.Dir() + "/quelmar-board").toStdString();
        QCOMPARE(FindBoardProgram(folder), fromPath);
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        QCOMPARE(FindBoardProgram(folder), QFile::encodeName(program).toStdString());
    }

    // A picture of a complete contestant, to look at.
    void screenshot() {
        RunSheet([](CScoreSheetDlg&, const SheetControls& c) {
            EnterWorkedExample(c, QString::fromUtf8("山田 太郎"));
            QCoreApplication::processEvents();
            QVERIFY(QDir().mkpath(QUELMAR_SCREENSHOT_DIR));
            QVERIFY(c.window->grab().save(QUELMAR_SCREENSHOT_DIR "/scoresheet.png"));
        });
    }
};

QTEST_MAIN(ScoreSheetTest)
#include "score_sheet_test.moc"
