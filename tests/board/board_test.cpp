// The board on real files and real widgets: the table model against the
// standings library as lines are appended, the latest entries, the window's
// pages, boards, keys and status line, and pictures of it at 1920 x 1080.
#include "board/board_table_model.h"
#include "board/board_window.h"
#include "board/contest_feed.h"
#include "board/latest_strip.h"
#include "board/painting.h"
#include "board/problems_model.h"
#include "follow/journal_append.h"
#include "tests/board/board_files.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace quelmar::board;
using namespace quelmar::test;

namespace {

constexpr int kOverall = standings::Contest::kOverall;
// Fast enough for a test, and the watcher does the rest.
constexpr FollowOptions kFollow{true, 50};

QString Cell(const QAbstractItemModel& model, int row, int column, int role = Qt::DisplayRole) {
    return model.data(model.index(row, column), role).toString();
}

// Rank, name and total of every row, as a board shows them.
QStringList Rows(const QAbstractItemModel& model) {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        rows << Cell(model, r, BoardTableModel::Rank) + ' ' +
                    Cell(model, r, BoardTableModel::Name) + ' ' +
                    Cell(model, r, BoardTableModel::Total);
    }
    return rows;
}

// The same, from the standings library reading the files afresh.
QStringList Reference(const QStringList& paths, standings::Options options = {}) {
    standings::Contest contest(options);
    for (const QString& path : paths) {
        const standings::FileId id = contest.AddFile(QFile::encodeName(path).toStdString());
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        std::uint32_t next = 1;
        contest.FeedText(id, std::string_view(bytes.constData(), std::size_t(bytes.size())), next);
    }
    QStringList rows;
    for (std::size_t r = 0; r < contest.RowCount(); ++r) {
        const standings::Row row = contest.RowAt(r);
        rows << QString::number(row.rank) + ' ' +
                    QString::fromStdString(Cp932ToUtf8(row.entry->Name())) + ' ' +
                    QString::fromStdString(row.valueText) +
                    (row.entry->Warned() ? QStringLiteral("※") : QString());
    }
    return rows;
}

// "name move" of every row: the places it moved up (negative: down) lately.
QStringList Moves(const QAbstractItemModel& model) {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        rows << Cell(model, r, BoardTableModel::Name) + ' ' +
                    Cell(model, r, BoardTableModel::Rank, BoardTableModel::RankMoveRole);
    }
    return rows;
}

QList<int> NewestRows(const QAbstractItemModel& model) {
    QList<int> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.data(model.index(r, 0), BoardTableModel::NewestRole).toBool()) {
            rows << r;
        }
    }
    return rows;
}

// A contest of `count` entries, the first the best, with names of `nameLength`
// characters.
QByteArray Contest(int count, int from = 0, const QString& stem = "Player") {
    // 99 % down to 6 % over 110 entries
    QByteArray bytes;
    for (int i = from; i < from + count; ++i) {
        bytes += LineAt(QString("%1 %2").arg(stem).arg(i + 1), 99.0 - i * 0.85,
                        {i % 5, (i + 1) % 7, (i + 2) % 3});
    }
    return bytes;
}

// A contest of one file, a.txt in a folder of its own, holding `bytes` and
// followed from the start.
struct OneFile {
    explicit OneFile(const QByteArray& bytes)
        : path(dir.filePath("a.txt")), written(Append(path, bytes)),
          feed(std::make_unique<ContestFeed>(
              std::vector<std::string>{QFile::encodeName(path).toStdString()}, standings::Options{},
              kFollow)) {
        feed->start();
    }
    QTemporaryDir dir;
    QString path;
    bool written;
    std::unique_ptr<ContestFeed> feed;
};

} // namespace

class BoardTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty()); }

    // Appends move rows, not the whole table; every state matches what the
    // library ranks from the file, and only the newest entry is highlighted.
    void modelFollowsAppends() {
        OneFile contest(LineAt("Ann", 90) + LineAt("Bob", 70) + LineAt("Cy", 50));
        QVERIFY(contest.written);
        const QString& path = contest.path;
        ContestFeed& feed = *contest.feed;
        BoardTableModel model(feed, kOverall);
        QCOMPARE(Rows(model), Reference({path}));
        QCOMPARE(NewestRows(model), QList<int>()); // what was there at the start is no news

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QVERIFY(Append(path, LineAt("Dee", 80)));
        QTRY_COMPARE(model.rowCount(), 4);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(Rows(model), Reference({path}));
        QCOMPARE(NewestRows(model), QList<int>{1});

        // A re-entry corrects the earlier one: Bob moves to the top.
        QVERIFY(Append(path, LineAt("Bob", 99)));
        QTRY_COMPARE(Cell(model, 0, BoardTableModel::Name), QString("Bob"));
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(Rows(model), Reference({path}));
        QCOMPARE(NewestRows(model), QList<int>{0});

        // A line that does not read changes no row and no highlight.
        QVERIFY(Append(path, "not a result line\n"));
        QTRY_COMPARE(feed.contest().GetSummary().skipped, std::size_t(1));
        QCOMPARE(NewestRows(model), QList<int>{0});

        // The highlight goes when its time is up.
        auto* timer = feed.findChild<QTimer*>("newestTimer");
        QVERIFY(timer != nullptr);
        QCOMPARE(timer->interval(), 10000);
        QVERIFY(timer->isActive());
        timer->start(1);
        QTRY_COMPARE(NewestRows(model), QList<int>());
    }

    // A row that moves shows by how many places for a while: the rows a
    // newcomer pushes down, a re-entry and the rows it passes, a line
    // corrected in place and read again; on the standings and on a song's
    // board alike (every entry here plays song 0 at its total). Each mark goes
    // when its time is up by the feed's clock, and the feed's timer wakes the
    // models then.
    void rankMoves() {
        OneFile contest(LineAt("Ann", 90) + LineAt("Bob", 70) + LineAt("Cy", 50));
        QVERIFY(contest.written);
        ContestFeed& feed = *contest.feed;
        const std::chrono::milliseconds start{1000000};
        std::chrono::milliseconds now = start;
        feed.setClock([&now] { return now; });
        BoardTableModel overall(feed, kOverall);
        BoardTableModel song(feed, 0);
        QCOMPARE(Moves(overall), (QStringList{"Ann 0", "Bob 0", "Cy 0"})); // no news at the start
        auto* timer = feed.findChild<QTimer*>("rankMovesTimer");
        QVERIFY(timer != nullptr);
        QVERIFY(!timer->isActive());

        QSignalSpy changed(&overall, &QAbstractItemModel::dataChanged);
        QVERIFY(Append(contest.path, LineAt("Dee", 80)));
        QTRY_COMPARE(overall.rowCount(), 4);
        QCOMPARE(Moves(overall), (QStringList{"Ann 0", "Dee 0", "Bob -1", "Cy -1"}));
        QCOMPARE(Moves(song), Moves(overall));
        // Consumers that read on dataChanged hear of the marks.
        QVERIFY(std::any_of(changed.begin(), changed.end(), [](const QList<QVariant>& args) {
            return args.at(2).value<QList<int>>().contains(BoardTableModel::RankMoveRole);
        }));
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), int(RankMoves::kShownFor.count()));

        now += std::chrono::seconds(20);
        QVERIFY(Append(contest.path, LineAt("Bob", 99)));
        QTRY_COMPARE(Cell(overall, 0, BoardTableModel::Name), QString("Bob"));
        QCOMPARE(Moves(overall), (QStringList{"Bob 2", "Ann -1", "Dee -1", "Cy -1"}));
        QCOMPARE(Moves(song), Moves(overall));

        // Cy's mark is the first change's: its time is up first.
        now = start + RankMoves::kShownFor - std::chrono::milliseconds(1);
        QCOMPARE(Moves(overall), (QStringList{"Bob 2", "Ann -1", "Dee -1", "Cy -1"}));
        now += std::chrono::milliseconds(1);
        QCOMPARE(Moves(overall), (QStringList{"Bob 2", "Ann -1", "Dee -1", "Cy 0"}));
        changed.clear();
        timer->start(0); // as it would in real time
        QTRY_VERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().at(2).value<QList<int>>(),
                 QList<int>{BoardTableModel::RankMoveRole});
        QCOMPARE(changed.last().at(1).toModelIndex().row(), 3);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 20000); // the next change's end
        now += std::chrono::seconds(20);
        QCOMPARE(Moves(overall), (QStringList{"Bob 0", "Ann 0", "Dee 0", "Cy 0"}));
        QCOMPARE(Moves(song), Moves(overall));

        // Cy's line corrected in place: the file is read again and every
        // board ranked afresh; the rows still know where they were.
        QFile file(contest.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        bytes.replace(LineAt("Cy", 50), LineAt("Cy", 95));
        QVERIFY(Replace(contest.path, bytes, false));
        QTRY_COMPARE(Cell(overall, 1, BoardTableModel::Name), QString("Cy"));
        QCOMPARE(Moves(overall), (QStringList{"Bob 0", "Cy 2", "Ann -1", "Dee -1"}));
        QCOMPARE(Moves(song), Moves(overall));
    }

    // A line of megabytes is one line skipped, however much of it comes at a
    // time, and the lines after it read as ever.
    // A total edited by hand ranks by what its scores give and carries a mark,
    // and the problem list says why.
    void warnedLineIsMarked() {
        QByteArray edited = LineAt("Cy", 50);
        edited.replace(0, 8, " 99.9999");
        OneFile contest(LineAt("Ann", 90) + edited + LineAt("Bob", 70));
        QVERIFY(contest.written);
        BoardTableModel model(*contest.feed, kOverall);
        QCOMPARE(Rows(model), Reference({contest.path}));
        QCOMPARE(Cell(model, 2, BoardTableModel::Name), QString("Cy"));
        QVERIFY(Cell(model, 2, BoardTableModel::Total).endsWith(QStringLiteral("※")));
        QVERIFY(!Cell(model, 2, BoardTableModel::Total).contains("99.9999"));
        QVERIFY(model.data(model.index(2, 0), BoardTableModel::WarnedRole).toBool());
        QVERIFY(!model.data(model.index(0, 0), BoardTableModel::WarnedRole).toBool());
        QVERIFY(!Cell(model, 0, BoardTableModel::Total).contains(QStringLiteral("※")));
        const auto& problems = contest.feed->contest().Problems();
        QCOMPARE(problems.size(), std::size_t{1});
        QCOMPARE(problems.front().where.line, 2u);
    }

    void endlessLineIsOneLine() {
        OneFile contest(LineAt("Ann", 90));
        QVERIFY(contest.written);
        const standings::Contest& standings = contest.feed->contest();
        QVERIFY(Append(contest.path, QByteArray(2 << 20, 'x')));
        QTRY_COMPARE(standings.GetSummary().skipped, std::size_t(1));
        QVERIFY(Append(contest.path, QByteArray(1 << 20, 'x') + '\n' + LineAt("Bea", 80)));
        QTRY_COMPARE(standings.GetSummary().read, std::size_t(2));
        QCOMPARE(standings.GetSummary().lines, std::size_t(3));
        QCOMPARE(standings.GetSummary().skipped, std::size_t(1));
        QCOMPARE(standings.Problems().size(), std::size_t(1));
        QCOMPARE(standings.Problems().front().where.line, std::uint32_t(2));
    }

    // Several lines at once, as when a station catches up after a network
    // drop: a few are ranked one by one, many in one go; either way the
    // newest is the last of them and the latest five point at their rows.
    void linesAtOnce_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("3 lines") << 3;
        QTest::newRow("100 lines") << 100;
    }

    void linesAtOnce() {
        QFETCH(int, count);
        OneFile contest(Contest(10));
        QVERIFY(contest.written);
        ContestFeed& feed = *contest.feed;
        BoardTableModel model(feed, kOverall);
        // Interleaved with the old entries, so later rows move earlier ones.
        QByteArray bytes;
        for (int i = 0; i < count; ++i) {
            bytes += LineAt(QString("Late %1").arg(i), 90.0 + i * 9.0 / count);
        }
        QVERIFY(Append(contest.path, bytes));
        QTRY_COMPARE(model.rowCount(), 10 + count);
        QCOMPARE(Rows(model), Reference({contest.path}));
        QCOMPARE(feed.latest().size(), std::size_t(std::min(count, 5)));
        for (const LatestEntry& e : feed.latest()) {
            QVERIFY(e.row.has_value());
            const standings::Source at = feed.contest().RowAt(*e.row).entry->Where();
            QCOMPARE(at.line, e.source.line);
        }
        QCOMPARE(feed.latest().front().source.line, std::uint32_t(10 + count));
        QCOMPARE(NewestRows(model), QList<int>{int(*feed.latest().front().row)});
    }

    // Two stations' files rank as one; one of them cut and written again
    // takes its old entries with it.
    void twoFilesAndARestart() {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.txt");
        const QString b = dir.filePath("b.txt");
        QVERIFY(Append(a, LineAt("Ann", 90) + LineAt("Al", 60)));
        QVERIFY(Append(b, LineAt("Bea", 80)));
        ContestFeed feed({QFile::encodeName(a).toStdString(), QFile::encodeName(b).toStdString()},
                         {}, kFollow);
        feed.start();
        BoardTableModel model(feed, kOverall);
        QCOMPARE(Rows(model), Reference({a, b}));
        QVERIFY(Append(b, LineAt("Bo", 70)));
        QTRY_COMPARE(model.rowCount(), 4);
        QCOMPARE(Rows(model), Reference({a, b}));

        QVERIFY(Replace(a, LineAt("Ava", 50), false));
        QTRY_COMPARE(model.rowCount(), 3);
        QCOMPARE(Rows(model), Reference({a, b}));
        // The re-read file brings no news; Bo stays the newest.
        QCOMPARE(NewestRows(model), QList<int>{1});
    }

    // The strip: the latest five entries, newest first, with their ranks now.
    void latestFive() {
        OneFile contest(LineAt("Zed", 50));
        QVERIFY(contest.written);
        const QString& path = contest.path;
        ContestFeed& feed = *contest.feed;
        LatestStrip strip(feed, PaletteFor(Theme::Dark));
        QCOMPARE(strip.texts(), QStringList());
        const double percents[] = {60, 40, 70, 30, 80, 20};
        for (int i = 0; i < 6; ++i) {
            QVERIFY(Append(path, LineAt(QString("P%1").arg(i), percents[i])));
            QTRY_COMPARE(feed.contest().RowCount(), std::size_t(i + 2));
        }
        const QStringList texts = strip.texts();
        QCOMPARE(texts.size(), 5);
        QVERIFY2(texts[0].startsWith(QString::fromUtf8("7位 P5 ")), qPrintable(texts[0]));
        QVERIFY2(texts[1].startsWith(QString::fromUtf8("1位 P4 ")), qPrintable(texts[1]));
        QVERIFY2(texts[4].startsWith(QString::fromUtf8("5位 P1 ")), qPrintable(texts[4]));
    }

    // At 1920 x 1080 the strip uses its width before it cuts a name: with few
    // entries long Japanese names show whole, a short name leaves its room to
    // a long one, and only names that cannot all fit are cut; the cells stay
    // in the strip, newest first from the left, apart.
    void latestStripUsesItsWidth_data() {
        const QString longest = QString::fromUtf8(
            "寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末風来末食う寝る処に住む処");
        const QString champion = QString::fromUtf8("チャンピオン東京第三支部代表　山田太郎");
        const QStringList few = {QString::fromUtf8("林 一"), QString::fromUtf8("森 二"),
                                 QString::fromUtf8("辻 三"), QString::fromUtf8("関 四")};
        QTest::addColumn<QStringList>("names"); // oldest first
        QTest::addColumn<QList<bool>>("whole"); // newest first
        QTest::newRow("one") << QStringList{champion} << QList<bool>{true};
        QTest::newRow("the longest name") << QStringList{longest} << QList<bool>{true};
        QTest::newRow("two") << QStringList{champion, champion + "2"} << QList<bool>{true, true};
        QTest::newRow("short ones leave room to the longest")
            << QStringList{few[0], longest, few[1]} << QList<bool>{true, true, true};
        QTest::newRow("five long ones")
            << QStringList{champion, champion + "2", champion + "3", champion + "4", longest}
            << QList<bool>{false, false, false, false, false};
        QTest::newRow("four short ones and one long one")
            << QStringList{few[0], few[1], longest, few[2], few[3]}
            << QList<bool>{true, true, false, true, true};
    }

    void latestStripUsesItsWidth() {
        QFETCH(QStringList, names);
        QFETCH(QList<bool>, whole);
        OneFile contest(Contest(30));
        QVERIFY(contest.written);
        BoardWindow window(*contest.feed, {});
        window.resize(1920, 1080);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QByteArray bytes;
        for (int i = 0; i < names.size(); ++i) {
            bytes += LineAt(names[i], 90.0 - i);
        }
        QVERIFY(Append(contest.path, bytes));
        QTRY_COMPARE(contest.feed->latest().size(), std::size_t(names.size()));
        const LatestStrip& strip = *window.strip();
        const std::vector<LatestStrip::Shown> shown = strip.shown();
        QCOMPARE(int(shown.size()), names.size());
        int left = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QString& name = names[names.size() - 1 - qsizetype(i)];
            const QString what = QString("cell %1: \"%2\" in %3 px")
                                     .arg(i)
                                     .arg(shown[i].name)
                                     .arg(shown[i].box.width());
            QVERIFY2(whole[qsizetype(i)] ? shown[i].name == name
                                         : shown[i].name.endsWith(QStringLiteral("…")) &&
                                               name.startsWith(shown[i].name.chopped(1)),
                     qPrintable(what));
            QVERIFY2(strip.rect().contains(shown[i].box), qPrintable(what));
            QVERIFY2(shown[i].box.left() > left, qPrintable(what));
            left = shown[i].box.right();
        }
        QVERIFY(QDir().mkpath(QUELMAR_SCREENSHOT_DIR));
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '-');
        QVERIFY(window.strip()->grab().save(QUELMAR_SCREENSHOT_DIR "/board-strip-" + tag + ".png"));
    }

    // Pages of --rows rows turn by themselves. The cycle shows the
    // standings' pages, then one song's board (each of one page here), then
    // the standings again, the songs in turn; the other views show one kind.
    void pagesAndBoards_data() {
        QTest::addColumn<int>("view");
        QTest::newRow("cycle") << int(View::Cycle);
        QTest::newRow("standings") << int(View::Standings);
        QTest::newRow("songs") << int(View::Songs);
    }

    void pagesAndBoards() {
        QFETCH(int, view);
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        QByteArray bytes;
        for (int i = 0; i < 25; ++i) {
            bytes += LineAt(QString("P%1").arg(i), 90 - i, {10 + i % 5, 20 + i % 4, 30 + i % 3});
        }
        QVERIFY(Append(path, bytes));
        ContestFeed feed({QFile::encodeName(path).toStdString()}, {}, kFollow);
        feed.start();
        const std::vector<int> played = feed.contest().PlayedSongs();
        QCOMPARE(played.size(), std::size_t(12));
        QList<int> boards;
        if (view == int(View::Cycle)) {
            for (int song : played) {
                boards << kOverall << kOverall << kOverall << song;
            }
        } else if (view == int(View::Standings)) {
            boards << kOverall << kOverall << kOverall;
        } else {
            boards << QList<int>(played.begin(), played.end());
        }
        boards << boards.front(); // round again

        BoardOptions options;
        options.view = View(view);
        options.pageSeconds = 3600; // turned by hand here
        BoardWindow window(feed, options);
        window.show();
        QList<int> seen;
        QList<int> pages;
        for (int step = 0; step < boards.size(); ++step) {
            seen << window.shownBoard();
            pages << window.page();
            window.nextPage();
        }
        QCOMPARE(seen, boards);
        if (view != int(View::Songs)) {
            QCOMPARE(pages.mid(0, 4), (QList<int>{0, 1, 2, 0}));
        }
        // Back from the first page goes to the last page of the board before.
        window.previousPage();
        window.previousPage();
        QCOMPARE(window.shownBoard(), boards[boards.size() - 2]);
        QCOMPARE(window.page(), window.pageCount() - 1);
    }

    // Over a whole round of the cycle with many songs and few entries the
    // standings hold the screen 60 % of the time or more, whether they take
    // one page (as long as a song's board at the plain pace) or as many as a
    // song's board; every song comes up in turn, with all its pages.
    void cycleKeepsStandingsInView_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("sharedSong"); // every entry plays song 0 too
        QTest::newRow("42 songs, standings of one page") << 14 << 20 << false;
        QTest::newRow("41 songs, one as long as the standings") << 20 << 5 << true;
    }

    void cycleKeepsStandingsInView() {
        QFETCH(int, entries);
        QFETCH(int, rows);
        QFETCH(bool, sharedSong);
        QByteArray bytes;
        for (int i = 0; i < entries; ++i) {
            const std::array<int, 3> songs = sharedSong
                                                 ? std::array<int, 3>{0, 1 + 2 * i, 2 + 2 * i}
                                                 : std::array<int, 3>{3 * i, 3 * i + 1, 3 * i + 2};
            bytes += LineAt(QString("P%1").arg(i), 90 - i, songs);
        }
        OneFile contest(bytes);
        QVERIFY(contest.written);
        const std::vector<int> played = contest.feed->contest().PlayedSongs();
        QVERIFY(played.size() >= 40);
        BoardOptions options;
        options.rows = rows;
        options.pageSeconds = 3600; // turned by hand; the timer's interval is the page's time
        BoardWindow window(*contest.feed, options);
        window.show();
        auto* timer = window.findChild<QTimer*>("pageTimer");
        QVERIFY(timer != nullptr);
        const int standingsPages = window.pageCount();

        QList<int> songsSeen;
        qint64 standingsMs = 0;
        qint64 totalMs = 0;
        // Each song's board comes once between two rounds of the standings.
        for (std::size_t turn = 0; turn <= played.size(); ++turn) {
            for (int page = 0; page < standingsPages; ++page) {
                QCOMPARE(window.shownBoard(), kOverall);
                QCOMPARE(window.page(), page);
                standingsMs += timer->interval();
                totalMs += timer->interval();
                window.nextPage();
            }
            if (turn == played.size()) {
                break; // the round closes on the standings
            }
            QVERIFY(window.shownBoard() != kOverall);
            songsSeen << window.shownBoard();
            const int songRows = window.table()->model()->rowCount();
            const int songPages = window.pageCount();
            QCOMPARE(songPages, std::min(standingsPages, (songRows + rows - 1) / rows));
            for (int page = 0; page < songPages; ++page) {
                QCOMPARE(window.page(), page);
                QVERIFY(timer->interval() > 0);
                totalMs += timer->interval();
                window.nextPage();
            }
        }
        QCOMPARE(songsSeen, QList<int>(played.begin(), played.end()));
        QVERIFY2(standingsMs * 10 >= totalMs * 6,
                 qPrintable(QString("%1 of %2 ms").arg(standingsMs).arg(totalMs)));
        QCOMPARE(window.shownBoard(), played.front()); // the next round starts again

        // Back from a song's board: the standings, then the song before it.
        window.previousPage();
        QCOMPARE(window.shownBoard(), kOverall);
        QCOMPARE(window.page(), standingsPages - 1);
        for (int page = 0; page < standingsPages; ++page) {
            window.previousPage();
        }
        QCOMPARE(window.shownBoard(), played.back());
        window.nextPage();
        QCOMPARE(window.shownBoard(), kOverall);
        QCOMPARE(window.page(), 0);
    }

    // The pace: the first page stays twice as long, the others --pace.
    void pace() {
        OneFile contest(Contest(25));
        QVERIFY(contest.written);
        ContestFeed& feed = *contest.feed;
        BoardOptions options;
        options.pageSeconds = 0.05;
        BoardWindow window(feed, options);
        window.show();
        QCOMPARE(window.page(), 0);
        QTRY_COMPARE(window.page(), 1);
        QTRY_COMPARE(window.page(), 2);
        QTRY_COMPARE(window.shownBoard(), 0); // the first song's board
        QTest::keyClick(&window, Qt::Key_Space);
        const int board = window.shownBoard();
        const int page = window.page();
        QTest::qWait(300);
        QCOMPARE(window.shownBoard(), board);
        QCOMPARE(window.page(), page);
    }

    // A new entry brings the standings up at its page, highlighted, whatever
    // board was showing.
    void newestEntryComesUp() {
        OneFile contest(Contest(25));
        QVERIFY(contest.written);
        const QString& path = contest.path;
        ContestFeed& feed = *contest.feed;
        BoardOptions options;
        options.pageSeconds = 3600;
        BoardWindow window(feed, options);
        window.show();
        for (int i = 0; i < 4; ++i) {
            window.nextPage(); // onto a song's board
        }
        QVERIFY(window.shownBoard() != kOverall);
        QVERIFY(Append(path, LineAt("Newcomer", 99.0 - 14.5 * 0.85)));
        QTRY_COMPARE(window.shownBoard(), kOverall);
        QCOMPARE(window.page(), 1);
        const QAbstractItemModel& model = *window.table()->model();
        QCOMPARE(NewestRows(model), QList<int>{15});
        QCOMPARE(Cell(model, 15, BoardTableModel::Name), QString("Newcomer"));
        QCOMPARE(window.table()->verticalScrollBar()->value(), 10);
    }

    // On a song's board the strip holds the latest plays of that song, each
    // with its rank there; an entry that did not play it is not in it.
    void stripOnASongBoard() {
        OneFile contest(Contest(5));
        QVERIFY(contest.written);
        BoardOptions options;
        options.view = View::Songs;
        options.pageSeconds = 3600;
        BoardWindow window(*contest.feed, options);
        window.show();
        QCOMPARE(window.shownBoard(), 0);
        QVERIFY(Append(contest.path, LineAt("Newcomer", 99.9, {0, 1, 6})));
        QTRY_COMPARE(contest.feed->latest().size(), std::size_t(1));
        QVERIFY(Append(contest.path, LineAt("Other", 10, {3, 4, 5})));
        QTRY_COMPARE(contest.feed->latest().size(), std::size_t(2));
        QCOMPARE(window.shownBoard(), 0); // the song boards go on
        const QStringList texts = window.strip()->texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.front().startsWith(QString::fromUtf8("1位 Newcomer 99.")),
                 qPrintable(texts.front()));
        window.nextPage();
        QCOMPARE(window.shownBoard(), 1);
        QCOMPARE(window.strip()->texts().size(), 1);
    }

    // Before the first result the board says it waits for one; a missing
    // file that appears brings the first entry up.
    void waitsForTheFirstResult() {
        QTemporaryDir dir;
        const QString path = dir.filePath("not-yet.txt");
        ContestFeed feed({QFile::encodeName(path).toStdString()}, {}, kFollow);
        feed.start();
        BoardWindow window(feed, {});
        window.show();
        QVERIFY(window.showsWaiting());
        QVERIFY(Append(path, LineAt("First", 80)));
        QTRY_VERIFY(!window.showsWaiting());
        QCOMPARE(NewestRows(*window.table()->model()), QList<int>{0});
    }

    // F11 and a double click toggle full screen; Esc leaves it.
    void fullScreen() {
        OneFile contest(Contest(3));
        QVERIFY(contest.written);
        ContestFeed& feed = *contest.feed;
        BoardWindow window(feed, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_F11);
        QTRY_VERIFY(window.isFullScreen());
        QTest::keyClick(&window, Qt::Key_F11);
        QTRY_VERIFY(!window.isFullScreen());
        QTest::mouseDClick(window.table()->viewport(), Qt::LeftButton);
        QTRY_VERIFY(window.isFullScreen());
        // In full screen the pointer goes when the mouse rests, and comes back
        // when it moves.
        auto* idle = window.findChild<QTimer*>("pointerTimer");
        QVERIFY(idle != nullptr);
        QTRY_VERIFY(idle->isActive());
        QCOMPARE(idle->interval(), BoardWindow::kPointerIdleMs);
        QVERIFY(!window.pointerHidden());
        idle->start(1);
        QTRY_VERIFY(window.pointerHidden());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
        QTest::mouseMove(window.table()->viewport(), QPoint(40, 40));
        QVERIFY(!window.pointerHidden());
        idle->start(1);
        QTRY_VERIFY(window.pointerHidden());
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!window.isFullScreen());
        QVERIFY(!window.pointerHidden());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // --screen N opens on screen N; one that is not there leaves the window
    // where it was.
    void screenOption() {
        QTemporaryDir dir;
        ContestFeed feed({QFile::encodeName(dir.filePath("a.txt")).toStdString()}, {}, kFollow);
        feed.start();
        BoardWindow window(feed, {});
        QScreen* first = window.screen();
        QVERIFY(!window.placeOnScreen(3));
        QCOMPARE(window.screen(), first);
        if (QGuiApplication::screens().size() < 2) {
            QSKIP("one screen only");
        }
        QVERIFY(window.placeOnScreen(2));
        window.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.screen(), QGuiApplication::screens().at(1));
        QTRY_COMPARE(window.geometry(), QGuiApplication::screens().at(1)->geometry());
    }

    // --rows rows fill the table at any size, and the type grows with them.
    void rowsFillTheWindow_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QSize>("size");
        QTest::newRow("10 rows, 1920 x 1080") << 10 << QSize(1920, 1080);
        QTest::newRow("10 rows, 960 x 540") << 10 << QSize(960, 540);
        QTest::newRow("25 rows, 1920 x 1080") << 25 << QSize(1920, 1080);
        QTest::newRow("1 row, 1280 x 720") << 1 << QSize(1280, 720);
    }

    void rowsFillTheWindow() {
        QFETCH(int, rows);
        QFETCH(QSize, size);
        OneFile contest(Contest(40));
        QVERIFY(contest.written);
        ContestFeed& feed = *contest.feed;
        BoardOptions options;
        options.rows = rows;
        BoardWindow window(feed, options);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTableView* table = window.table();
        const int rowHeight = table->rowHeight(0);
        QCOMPARE(table->viewport()->height(), rows * rowHeight);
        QCOMPARE(rowHeight, int(size.height() / (rows + 3.0)));
        // Everything stacks inside the window; the audience's board has no status line.
        QCOMPARE(window.strip()->geometry().bottom(), size.height() - 1);
        QVERIFY(!window.statusLine()->isVisible());
        QCOMPARE(table->rowAt(table->viewport()->height() - 1), rows - 1);
        QCOMPARE(window.pageCount(), (40 + rows - 1) / rows);
    }

    // The status line counts what was read, warned and skipped and names a
    // missing file; a click lists every problem with file:line.
    void statusLine() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        QByteArray damaged = LineAt("Hand", 60);
        damaged[1] = damaged[1] == '9' ? '8' : '9'; // a changed digit of the total
        QVERIFY(Append(path, LineAt("Ann", 90) + LineAt("Bob", 70) + damaged + "garbage\n"));
        const QString missing = dir.filePath("station-2.txt");
        ContestFeed feed(
            {QFile::encodeName(path).toStdString(), QFile::encodeName(missing).toStdString()}, {},
            kFollow);
        feed.start();
        BoardOptions options;
        options.organiser = true;
        BoardWindow window(feed, options);
        window.resize(1920, 1080);
        window.show();
        QVERIFY(window.statusLine()->isVisible());
        QCOMPARE(window.statusLine()->geometry().bottom(), 1080 - 1);
        const QString text = window.statusText();
        for (const char* part : {"ファイル 2: a.txt, station-2.txt（見つかりません）", "読んだ行 4",
                                 "警告 1", "読めない行 1"}) {
            QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(text));
        }
        QTest::mouseClick(window.statusLine(), Qt::LeftButton);
        QTRY_VERIFY(window.problemsDialog() != nullptr && window.problemsDialog()->isVisible());
        auto* view = window.problemsDialog()->findChild<QTableView*>();
        QVERIFY(view != nullptr);
        const QAbstractItemModel& problems = *view->model();
        QStringList where;
        for (int r = 0; r < problems.rowCount(); ++r) {
            where << Cell(problems, r, ProblemsModel::Where) + ' ' +
                         Cell(problems, r, ProblemsModel::Kind);
        }
        const QString a = QFile::encodeName(path);
        QCOMPARE(where, (QStringList{missing + QString::fromUtf8(" ファイル"),
                                     a + QString::fromUtf8(":3 警告"),
                                     a + QString::fromUtf8(":4 読めない行")}));

        // The file comes: the status line says so by itself.
        QVERIFY(Append(missing, LineAt("Cat", 80)));
        QTRY_VERIFY(!window.statusText().contains(QString::fromUtf8("見つかりません")));
        QTRY_COMPARE(window.statusLine()->toolTip(), window.statusText()); // what it shows
        QTRY_COMPARE(problems.rowCount(), 2);
        window.problemsDialog()->close();
    }

    // The journal beside the file is followed as the file is, by inotify
    // alone here (no poll): it comes after the start, and each record the
    // desk appends moves the rows it changes, with their marks, and the
    // latest strip; a record that cannot apply is in the organiser's list.
    void journalFollowed() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        const QByteArray bob = LineAt("Bob", 70);
        QVERIFY(Append(path, LineAt("Ann", 90) + bob + LineAt("Cy", 50)));
        ContestFeed feed({QFile::encodeName(path).toStdString()}, {}, FollowOptions{true, 0});
        feed.start();
        std::chrono::milliseconds now{1000000};
        feed.setClock([&now] { return now; });
        BoardTableModel overall(feed, kOverall);
        LatestStrip strip(feed, PaletteFor(Theme::Dark));
        BoardOptions options;
        options.organiser = true;
        BoardWindow window(feed, options);
        window.show();
        QVERIFY(Append(path, LineAt("Dee", 60)));
        QTRY_COMPARE(overall.rowCount(), 4);
        QVERIFY2(strip.texts().value(0).startsWith(QString::fromUtf8("3位 Dee ")),
                 qPrintable(strip.texts().value(0)));
        QCOMPARE(feed.journalFollowers().at(0)->path(), dir.filePath("a.journal"));
        QCOMPARE(feed.journalFollowers()[0]->state(), FileFollower::State::Missing);

        const std::string journal = QFile::encodeName(dir.filePath("a.journal")).toStdString();
        const auto record = [&](standings::Action action, std::uint32_t line,
                                const QByteArray& bytes) {
            standings::Record r;
            r.action = action;
            r.file = "a.txt";
            r.line = line;
            r.hash = standings::HashText(
                standings::HashLine(std::string_view(bytes.constData(), bytes.size() - 1)));
            r.reason = "checked";
            return r;
        };
        standings::Record name = record(standings::Action::Correct, 4, LineAt("Dee", 60));
        name.name = "Dana";
        standings::Record score = record(standings::Action::Correct, 2, bob);
        for (int k = 0; k < 3; ++k) {
            score.slotChanges.push_back({k, std::nullopt, g_songTable[k].nMaxScore});
        }
        now += RankMoves::kShownFor; // Dee's moves are over
        QCOMPARE(standings::AppendRecord(journal, name), std::string());
        QCOMPARE(standings::AppendRecord(journal, score), std::string());
        QTRY_COMPARE(Cell(overall, 0, BoardTableModel::Name), QString("Bob"));
        QCOMPARE(Moves(overall), (QStringList{"Bob 1", "Ann -1", "Dana 0", "Cy 0"}));
        QCOMPARE(feed.journalFollowers()[0]->state(), FileFollower::State::Following);
        // The newest is still Dee's entry, under its corrected name.
        QVERIFY2(strip.texts().value(0).startsWith(QString::fromUtf8("3位 Dana ")),
                 qPrintable(strip.texts().value(0)));
        QCOMPARE(NewestRows(overall), QList<int>{2});

        standings::Record wrong = record(standings::Action::Verify, 3, LineAt("Cy", 51));
        QCOMPARE(standings::AppendRecord(journal, wrong), std::string());
        const QString note = QString::fromUtf8("訂正・確認の記録 3（反映されない 1）");
        QTRY_VERIFY2(window.statusText().contains(note), qPrintable(window.statusText()));
        QTest::mouseClick(window.statusLine(), Qt::LeftButton);
        QTRY_VERIFY(window.problemsDialog() != nullptr && window.problemsDialog()->isVisible());
        auto* view = window.problemsDialog()->findChild<QTableView*>();
        QVERIFY(view != nullptr);
        const QAbstractItemModel& problems = *view->model();
        QCOMPARE(problems.rowCount(), 1);
        QCOMPARE(Cell(problems, 0, ProblemsModel::Where),
                 QString::fromStdString(journal) + QStringLiteral(":3"));
        QCOMPARE(Cell(problems, 0, ProblemsModel::Kind), QString::fromUtf8("反映されない記録"));
        QVERIFY(Cell(problems, 0, ProblemsModel::Why).contains("bytes changed"));
        window.problemsDialog()->close();
    }

    // The audience sees no diagnostics: without --organiser no status line
    // and no mark on a warned row; with it both. A cut draws its line under
    // the last row that advances, ties at the cut included, and moves as a
    // row comes in above it; the contest's title heads the board.
    void stageAndOrganiser() {
        QByteArray damaged = LineAt("Hand", 60);
        damaged[1] = damaged[1] == '9' ? '8' : '9'; // a changed digit of the total
        OneFile contest(LineAt("Ann", 90) + LineAt("Bob", 80) + LineAt("Cy", 80) +
                        LineAt("Dee", 70) + damaged);
        QVERIFY(contest.written);
        BoardOptions options;
        options.stage.title = "決勝 予選ラウンド";
        options.stage.cut = standings::Cut{2, false};
        options.pageSeconds = 3600;
        BoardWindow window(*contest.feed, options);
        window.resize(1920, 1080);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.statusLine()->isVisible());
        const QAbstractItemModel& model = *window.table()->model();
        const auto column = [&model](int role) {
            QList<bool> values;
            for (int r = 0; r < model.rowCount(); ++r) {
                values << model.data(model.index(r, 0), role).toBool();
            }
            return values;
        };
        // Bob and Cy tie at the cut: both go on.
        QCOMPARE(column(BoardTableModel::AdvancingRole),
                 (QList<bool>{true, true, true, false, false}));
        QCOMPARE(column(BoardTableModel::CutRole), (QList<bool>{false, false, true, false, false}));
        QVERIFY(!Cell(model, 4, BoardTableModel::Total).contains(QString::fromUtf8("※")));
        QVERIFY(
            window.findChild<QLabel*>()->text().startsWith(QString::fromUtf8("決勝 予選ラウンド")));
        QVERIFY(QDir().mkpath(QUELMAR_SCREENSHOT_DIR));
        QVERIFY(window.grab().save(QUELMAR_SCREENSHOT_DIR "/board-cut.png"));

        // One above the cut pushes the tie out of it.
        QVERIFY(Append(contest.path, LineAt("Eve", 95)));
        QTRY_COMPARE(column(BoardTableModel::CutRole),
                     (QList<bool>{false, true, false, false, false, false}));

        options.organiser = true;
        BoardWindow desk(*contest.feed, options);
        desk.show();
        QVERIFY(desk.statusLine()->isVisible());
        QVERIFY(Cell(*desk.table()->model(), 5, BoardTableModel::Total)
                    .endsWith(QString::fromUtf8("※")));
    }

    // At 1920 x 1080 a song's title reads from the back of a hall: as the
    // delegate draws it in its column, a short title is of the size of a name
    // and most are not far below, and no title falls under a quarter of the
    // row. The title and its percentage share the cell without overlapping.
    void songTitlesReadFromAfar() {
        OneFile contest(Contest(12));
        QVERIFY(contest.written);
        BoardWindow window(*contest.feed, {});
        window.resize(1920, 1080);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTableView* table = window.table();
        const QAbstractItemModel& model = *table->model();
        const int h = table->rowHeight(0);
        QCOMPARE(h, 1080 / 13);
        const QRect nameCell = table->visualRect(model.index(0, BoardTableModel::Name));
        const int name =
            FittedFont(nameCell, Cell(model, 0, BoardTableModel::Name), NameStyle(h)).pixelSize();
        QCOMPARE(name, h * 52 / 100);

        for (int column = BoardTableModel::Song1; column <= BoardTableModel::Song3; ++column) {
            const QRect cell = table->visualRect(model.index(0, column));
            const SongCell song = SongCellLayout(cell);
            QVERIFY(cell.contains(song.title) && cell.contains(song.value));
            QVERIFY(!song.title.intersects(song.value));
            QList<int> sizes;
            for (const SONG_ENTRY& entry : g_songTable) {
                const QString title = QString::fromStdString(Cp932ToUtf8(entry.szTitle));
                sizes << FittedFont(song.title, title, song.titleStyle).pixelSize();
            }
            std::sort(sizes.begin(), sizes.end());
            const QString seen = QString("name %1 px, titles %2 .. %3 px, median %4")
                                     .arg(name)
                                     .arg(sizes.first())
                                     .arg(sizes.last())
                                     .arg(sizes[sizes.size() / 2]);
            QVERIFY2(sizes.last() * 4 >= name * 3, qPrintable(seen));
            QVERIFY2(sizes[sizes.size() / 2] * 3 >= name * 2, qPrintable(seen));
            QVERIFY2(sizes.first() * 4 >= h, qPrintable(seen));
        }
    }

    // Pictures to look at: 40 entries with long Japanese names, 1920 x 1080 in
    // a window and full screen, light and dark, the newest row highlighted and
    // the rows below it marked as moved down; in the dark window then a
    // re-entry's move up.
    void screenshots_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("full");
        QTest::newRow("board-dark-window") << int(Theme::Dark) << false;
        QTest::newRow("board-light-window") << int(Theme::Light) << false;
        QTest::newRow("board-dark-full") << int(Theme::Dark) << true;
        QTest::newRow("board-light-full") << int(Theme::Light) << true;
    }

    void screenshots() {
        QFETCH(int, theme);
        QFETCH(bool, full);
        QTemporaryDir dir;
        const QString path = dir.filePath("contest.txt");
        const QStringList names = {
            "山田 太郎",
            "佐藤　花子",
            "鈴木一郎（東京第三支部代表）",
            "高橋 美咲",
            "寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末風来末食う寝る処に住む処",
            "田中 🎵 ソ表",
            "渡辺 翔太",
            "伊藤 さくら",
            "中村 健太郎",
            "小林 由美子"};
        QByteArray bytes;
        for (int i = 0; i < 40; ++i) {
            bytes += LineAt(names[i % names.size()] + (i >= 10 ? QString(" %1").arg(i) : QString()),
                            99.0 - i * 1.7, {(i * 7) % 62, (i * 11 + 3) % 62, (i * 5 + 9) % 62});
        }
        QVERIFY(Append(path, bytes));
        ContestFeed feed({QFile::encodeName(path).toStdString()}, {}, kFollow);
        feed.start();
        BoardOptions options;
        options.theme = Theme(theme);
        options.pageSeconds = 3600;
        BoardWindow window(feed, options);
        window.resize(1920, 1080);
        if (full) {
            window.showFullScreen();
        } else {
            window.show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(Append(path,
                       LineAt(QString::fromUtf8("新人 長い名前の挑戦者さん"), 93.0, {61, 30, 12})));
        QTRY_COMPARE(NewestRows(*window.table()->model()), QList<int>{4});
        QCOMPARE(window.size(), QSize(1920, 1080));
        QVERIFY(QDir().mkpath(QUELMAR_SCREENSHOT_DIR));
        const QString file = QString(QUELMAR_SCREENSHOT_DIR "/%1.png").arg(QTest::currentDataTag());
        QVERIFY(window.grab().save(file));
        if (theme == int(Theme::Dark) && !full) {
            // Moves: a newcomer far down, then a re-entry from rank 10 to 3
            // and the rows it passes.
            QVERIFY(Append(path, LineAt(QString::fromUtf8("小松 葵"), 60.0, {5, 6, 7})));
            QTRY_COMPARE(feed.latest().size(), std::size_t(2));
            QVERIFY(Append(path, LineAt(names[8], 97.0, {3, 4, 5})));
            QTRY_COMPARE(Cell(*window.table()->model(), 2, BoardTableModel::Name), names[8]);
            QCOMPARE(Cell(*window.table()->model(), 2, BoardTableModel::Rank,
                          BoardTableModel::RankMoveRole),
                     QString("7"));
            QVERIFY(window.grab().save(QUELMAR_SCREENSHOT_DIR "/board-dark-moves.png"));
            // A song's board, and the list behind the status line.
            while (window.shownBoard() == kOverall) {
                window.nextPage();
            }
            QVERIFY(window.grab().save(QUELMAR_SCREENSHOT_DIR "/board-dark-song.png"));
            // The organiser's board has the status line and the problems behind it.
            window.close();
            options.organiser = true;
            BoardWindow desk(feed, options);
            desk.resize(1920, 1080);
            desk.show();
            QVERIFY(Append(path, "damaged line\n"));
            QTRY_VERIFY(desk.statusText().contains(QString::fromUtf8("読めない行 1")));
            QTest::mouseClick(desk.statusLine(), Qt::LeftButton);
            QTRY_VERIFY(desk.problemsDialog() != nullptr && desk.problemsDialog()->isVisible());
            QVERIFY(
                desk.problemsDialog()->grab().save(QUELMAR_SCREENSHOT_DIR "/board-problems.png"));
            QVERIFY(desk.grab().save(QUELMAR_SCREENSHOT_DIR "/board-organiser.png"));
            desk.problemsDialog()->close();
        }
    }
};

// Two screens of 1920 x 1080 side by side, where the offscreen platform is
// used: the projector's size, and a second screen for --screen.
int main(int argc, char** argv) {
    QTemporaryDir config;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile file(config.filePath("screens.json"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens": [
                {"name": "Desk", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96},
                {"name": "Projector", "x": 1920, "y": 0, "width": 1920, "height": 1080,
                 "logicalDpi": 96}]})");
            file.close();
            qputenv("QT_QPA_PLATFORM",
                    "offscreen:configfile=" + QFile::encodeName(file.fileName()));
        }
    }
    QApplication app(argc, argv);
    BoardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "board_test.moc"
