// The board's own path against the standings read afresh. Random sequences of
// what stations and editors do to two or three result files (appends whole,
// in bulk and in pieces, corrections in place, saves by rename, cuts,
// deletions and re-creations), then a look by every follower; after each step
// every board model shows what a new standings::Contest ranks from the bytes
// the followers saw, and so does a cache that reads rows only when a model's
// signals say they changed. Qt's model tester watches the signals themselves.
//
// QUELMAR_MODEL_STEPS sets the steps per seed (default 150);
// QUELMAR_MODEL_SEEDS=N adds N seeds from 100 on.
#include "board/board_table_model.h"
#include "board/contest_feed.h"
#include "logic/cp932.h"
#include "logic/song_table.h"
#include "tests/board/board_files.h"
#include "tests/board/live_programs.h"
#include "tests/common/sheet_lines.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QIdentityProxyModel>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace quelmar::board;
using namespace quelmar::test;

Q_DECLARE_METATYPE(standings::Entries)
Q_DECLARE_METATYPE(standings::Ties)

namespace {

constexpr int kOverall = standings::Contest::kOverall;
// No watcher and no poll: only check() reads, so every step is exact.
constexpr FollowOptions kByHand{false, 0};
const QString kWarnMark = QStringLiteral("※");

int EnvCount(const char* name, int otherwise) {
    const QByteArray text = qgetenv(name);
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 0 ? value : otherwise;
}

// The same rows from the standings library: rank, name, then the total and
// the three percentages (overall) or the score and the percentage (a song's
// board); a value of a line with warnings is marked.
QStringList LibraryRows(const standings::Contest& contest, int board) {
    QStringList rows;
    for (std::size_t r = 0; r < contest.RowCount(board); ++r) {
        const standings::Row row = contest.RowAt(r, board);
        const standings::Entry& entry = *row.entry;
        const QString value =
            QString::fromStdString(row.valueText) + (entry.Warned() ? kWarnMark : QString());
        QStringList cells{QString::number(row.rank),
                          QString::fromStdString(Cp932ToUtf8(entry.Name()))};
        if (board == kOverall) {
            cells << value;
            for (int slot = 0; slot < 3; ++slot) {
                cells << QString::fromStdString(entry.PercentText(slot));
            }
        } else {
            cells << QString::number(entry.Score(row.slot)) << value;
        }
        rows << cells.join(" | ");
    }
    return rows;
}

// Empty when the lists agree, else where they first part.
QString Difference(const QStringList& shown, const QStringList& expected) {
    for (qsizetype r = 0; r < std::min(shown.size(), expected.size()); ++r) {
        if (shown[r] != expected[r]) {
            return QString("row %1 shows \"%2\", expected \"%3\"")
                .arg(r)
                .arg(shown[r], expected[r]);
        }
    }
    if (shown.size() != expected.size()) {
        return QString("%1 rows, expected %2").arg(shown.size()).arg(expected.size());
    }
    return {};
}

// The rows a consumer holds that reads a row only when the model's signals
// say it came or changed, at the moment they say so (as a proxy model or an
// accessibility bridge does).
class SignalCache {
public:
    explicit SignalCache(const QAbstractItemModel& model) : m_model(model) {
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context,
                         [this] { m_rows = ModelRows(m_model); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &m_context,
                         [this] { m_rows = ModelRows(m_model); });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex&, int first, int last) {
                             for (int r = first; r <= last; ++r) {
                                 m_rows.insert(r, ModelRow(m_model, r));
                             }
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex&, int first, int last) {
                             m_rows.remove(first, last - first + 1);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             for (int r = from.row(); r <= to.row() && r < m_rows.size(); ++r) {
                                 m_rows[r] = ModelRow(m_model, r);
                             }
                         });
        m_rows = ModelRows(model);
    }
    const QStringList& Rows() const { return m_rows; }

private:
    const QAbstractItemModel& m_model;
    QObject m_context; // the connections end with the cache
    QStringList m_rows;
};

// A board as Qt's model tester is shown it: the first column holds the row's
// entry ("file:line") in place of its rank. The tester takes the first column
// of the rows next to an insertion or a removal to be untouched by it, which
// holds for an entry but not for a rank: the ranks below a new row move on at
// once, and the model tells so by dataChanged just after the rows it inserts.
class EntryFirst : public QIdentityProxyModel {
public:
    QVariant data(const QModelIndex& index, int role) const override {
        if (index.isValid() && index.column() == 0 && role == Qt::DisplayRole) {
            return QIdentityProxyModel::data(index, BoardTableModel::SourceRole);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

std::optional<std::string> Slurp(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll().toStdString();
}

// Over `bytes.size()` bytes at `offset`, the rest of the file untouched: the
// same inode and size.
bool PutAt(const QString& path, std::size_t offset, const std::string& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok =
        ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}

struct Line {
    std::size_t offset;
    std::string text; // without its line feed
};

// The whole lines of bytes (an unfinished last line is none of them).
std::vector<Line> WholeLines(const std::string& bytes) {
    std::vector<Line> lines;
    for (std::size_t start = 0, lf; (lf = bytes.find('\n', start)) != std::string::npos;
         start = lf + 1) {
        lines.push_back({start, bytes.substr(start, lf - start)});
    }
    return lines;
}

std::size_t WholeEnd(const std::string& bytes) {
    const std::size_t lf = bytes.rfind('\n');
    return lf == std::string::npos ? 0 : lf + 1;
}

struct Station {
    QString path;
    std::string rest;                // what finishes a line appended in part
    std::optional<std::string> seen; // the bytes at the last look that found the file
};

// One seed's contest: the files, the feed that follows them, its boards.
class Run {
public:
    Run(unsigned seed, standings::Options options) : m_random(seed), m_options(options) {
        const std::size_t nameCount = 10 + Pick(31);
        for (std::size_t i = 0; i < nameCount; ++i) {
            const QString number = QString("%1").arg(i, 2, 10, QChar('0'));
            m_names.push_back(i % 3 == 0 ? Utf8ToCp932(("選手" + number).toStdString())
                                         : ("Player" + number).toStdString());
        }
        // Few songs, so that every one has a crowded board.
        std::vector<int> all(SONG_COUNT);
        std::iota(all.begin(), all.end(), 0);
        std::shuffle(all.begin(), all.end(), m_random);
        m_songs.assign(all.begin(), all.begin() + 6);

        const std::size_t fileCount = 2 + Pick(2);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < fileCount; ++i) {
            Station station{m_dir.filePath(QString("station%1.txt").arg(i + 1)), {}, {}};
            if (Pick(3) != 0) {
                std::string bytes;
                for (std::size_t n = Pick(9); n > 0; --n) {
                    bytes += SomeLine();
                }
                Expect(Append(station.path, QByteArray::fromStdString(bytes)), "write");
            }
            paths.push_back(QFile::encodeName(station.path).toStdString());
            m_stations.push_back(std::move(station));
        }
        m_feed = std::make_unique<ContestFeed>(paths, m_options, kByHand);
        // Made before the first reading, which they follow too.
        for (const int board : {kOverall, m_songs[0], m_songs[1]}) {
            Watched watched;
            watched.model = std::make_unique<BoardTableModel>(*m_feed, board);
            watched.shown = std::make_unique<EntryFirst>();
            watched.shown->setSourceModel(watched.model.get());
            watched.tester = std::make_unique<QAbstractItemModelTester>(
                watched.shown.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            watched.cache = std::make_unique<SignalCache>(*watched.model);
            m_boards.push_back(std::move(watched));
        }
        m_feed->start();
        NoteWhatWasSeen();
    }

    bool Ready() const { return m_dir.isValid(); }

    // Does one or, now and then, two things to the files before the
    // followers look; says what.
    QString Step() {
        QString what = Act();
        if (Pick(8) == 0) {
            what += "; " + Act();
        }
        std::vector<FileFollower*> followers;
        for (const auto& follower : m_feed->followers()) {
            followers.push_back(follower.get());
        }
        std::shuffle(followers.begin(), followers.end(), m_random);
        for (FileFollower* follower : followers) {
            follower->check();
        }
        NoteWhatWasSeen();
        return what;
    }

    // Empty when every board shows what the library ranks from the bytes the
    // followers saw, else the first difference.
    QString Fault() const {
        if (!m_failure.isEmpty()) {
            return m_failure;
        }
        standings::Contest fresh(m_options);
        for (const Station& station : m_stations) {
            const standings::FileId id =
                fresh.AddFile(QFile::encodeName(station.path).toStdString());
            if (station.seen) {
                std::uint32_t next = 1;
                fresh.FeedText(id, *station.seen, next);
            }
        }
        for (const Watched& watched : m_boards) {
            const int board = watched.model->board();
            const QString name = board == kOverall ? QString("overall board")
                                                   : QString("board of song %1").arg(board);
            const QStringList expected = LibraryRows(fresh, board);
            if (watched.model->rowCount() != int(fresh.RowCount(board))) {
                return QString("%1: %2 rows, expected %3")
                    .arg(name)
                    .arg(watched.model->rowCount())
                    .arg(fresh.RowCount(board));
            }
            if (const QString d = Difference(ModelRows(*watched.model), expected); !d.isEmpty()) {
                return name + ": " + d;
            }
            if (const QString d = Difference(watched.cache->Rows(), expected); !d.isEmpty()) {
                return name + " as its signals told: " + d;
            }
        }
        // The status line's counts: every line read or skipped, none lost.
        const standings::Contest& contest = m_feed->contest();
        const standings::Summary has = contest.GetSummary();
        const standings::Summary wants = fresh.GetSummary();
        const auto counts = [](const standings::Summary& s) {
            return QString("%1 lines, %2 read, %3 warned, %4 skipped, %5 entries, %6 superseded")
                .arg(s.lines)
                .arg(s.read)
                .arg(s.warned)
                .arg(s.skipped)
                .arg(s.entries)
                .arg(s.superseded);
        };
        if (counts(has) != counts(wants)) {
            return "counts: " + counts(has) + "; expected " + counts(wants);
        }
        // The latest entries point at their rows, or at none when they do not
        // stand.
        for (const LatestEntry& e : m_feed->latest()) {
            std::optional<std::size_t> at;
            for (std::size_t r = 0; r < contest.RowCount(); ++r) {
                if (contest.RowAt(r).entry->Where() == e.source) {
                    at = r;
                }
            }
            if (at != e.row) {
                return QString("latest entry %1 at row %2, stands at row %3")
                    .arg(QString::fromStdString(contest.Where(e.source)))
                    .arg(e.row ? QString::number(*e.row) : QString("none"))
                    .arg(at ? QString::number(*at) : QString("none"));
            }
        }
        return {};
    }

private:
    struct Watched {
        std::unique_ptr<BoardTableModel> model;
        std::unique_ptr<EntryFirst> shown;
        std::unique_ptr<QAbstractItemModelTester> tester;
        std::unique_ptr<SignalCache> cache;
    };

    std::size_t Pick(std::size_t n) { return std::size_t(m_random() % n); }

    void Expect(bool done, const char* what) {
        const int error = errno;
        if (!done && m_failure.isEmpty()) {
            m_failure = QString("could not %1: %2").arg(what, qt_error_string(error));
        }
    }

    // A line the score sheet writes, with its line feed. A third of the
    // scores lie within four points of 90 %, so that plays tie exactly or
    // print the same percentage at different values, and tie-breaks come and
    // go.
    std::string GoodLine() {
        std::array<Play, 3> plays{};
        for (Play& play : plays) {
            play.song = m_songs[Pick(m_songs.size())];
            const std::uint32_t max = g_songTable[play.song].nMaxScore;
            play.score =
                Pick(3) == 0 ? max / 10 * 9 + std::uint32_t(Pick(4)) : std::uint32_t(Pick(max + 1));
        }
        return LineOf(m_names[Pick(m_names.size())], plays) + '\n';
    }

    // Mostly good lines; some with a total changed by hand, some damaged.
    std::string SomeLine() {
        const std::size_t kind = Pick(24);
        std::string line = GoodLine();
        if (kind < 17) {
            return line;
        }
        switch (kind) {
        case 17:
        case 18: { // the total typed over ("%8.4f")
            char text[16];
            const double total = double(Pick(1000000)) / 10000.0;
            const auto end =
                std::to_chars(text, text + sizeof text, total, std::chars_format::fixed, 4);
            std::string printed(text, end.ptr);
            printed.insert(0, printed.size() < 8 ? 8 - printed.size() : 0, ' ');
            return line.replace(0, 8, printed);
        }
        case 19: // written on Windows
            return line.insert(line.size() - 1, "\r");
        case 20: // cut short
            return line.substr(0, 1 + Pick(line.size() - 2)) + '\n';
        case 21: // two entries run together
            line.pop_back();
            return line + GoodLine();
        case 22:
            return "\n";
        default:
            return "not a result line\n";
        }
    }

    // One name or one score changed by hand, the line's size kept when asked
    // (a damaged line gets one byte changed).
    std::string Corrected(std::string line, bool sameSize) {
        constexpr std::size_t kName = 9; // after "%8.4f "
        const std::size_t nameEnd = line.find("\x81\x40", kName);
        if (nameEnd != std::string::npos && Pick(3) != 0) {
            const std::string name = line.substr(kName, nameEnd - kName);
            std::vector<std::string> others;
            for (const std::string& other : m_names) {
                if (other != name && (!sameSize || other.size() == name.size())) {
                    others.push_back(other);
                }
            }
            if (!others.empty()) {
                return line.replace(kName, name.size(), others[Pick(others.size())]);
            }
        }
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos && slash > 0 && line[slash - 1] >= '0' &&
            line[slash - 1] <= '9') {
            line[slash - 1] = char('0' + (line[slash - 1] - '0' + 1) % 10);
            return line;
        }
        const std::size_t at = Pick(line.size());
        line[at] = line[at] == 'x' ? 'y' : 'x';
        return line;
    }

    // Does one thing to one station's file; says what.
    QString Act() {
        Station& station = m_stations[Pick(m_stations.size())];
        const QString file = QFileInfo(station.path).fileName() + ": ";
        const std::optional<std::string> bytes = Slurp(station.path);
        std::size_t roll = Pick(20);
        if (!station.rest.empty() && roll <= 10) {
            roll = 18; // that station finishes its line before anything else
        }
        if (!bytes && roll > 10) {
            roll = Pick(11); // it is written again before it is changed
        }
        const auto append = [&](const std::string& text) {
            Expect(Append(station.path, QByteArray::fromStdString(text)), "append");
        };
        const std::vector<Line> lines = bytes ? WholeLines(*bytes) : std::vector<Line>{};
        std::vector<std::size_t> written; // the lines that are not empty
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!lines[i].text.empty()) {
                written.push_back(i);
            }
        }
        const QString again = bytes ? QString() : QString(" (creates it)");
        if (roll <= 6) {
            append(SomeLine());
            return file + "append a line" + again;
        }
        if (roll <= 8) {
            // More than the feed ranks one by one, or a few.
            const std::size_t count = roll == 7 ? 65 + Pick(40) : 2 + Pick(4);
            std::string text;
            for (std::size_t i = 0; i < count; ++i) {
                text += SomeLine();
            }
            append(text);
            return file + QString("append %1 lines at once").arg(count) + again;
        }
        if (roll <= 10) {
            const std::string line = GoodLine();
            const std::size_t part = 1 + Pick(line.size() - 1);
            append(line.substr(0, part));
            station.rest = line.substr(part);
            return file + QString("append %1 bytes of a line").arg(part) + again;
        }
        if (roll <= 12) {
            if (written.empty()) {
                return file + "nothing to correct";
            }
            const Line& line = lines[written[Pick(written.size())]];
            Expect(PutAt(station.path, line.offset, Corrected(line.text, true)), "write in place");
            return file + QString("correct the line at byte %1 in place").arg(line.offset);
        }
        if (roll <= 14) {
            // As an editor saves: a new file renamed over the old one.
            std::vector<bool> removed(lines.size(), false);
            std::optional<std::size_t> corrected;
            QString how = "unchanged";
            if (!written.empty() && Pick(3) == 1) {
                corrected = written[Pick(written.size())];
                how = QString("line %1 corrected").arg(*corrected + 1);
            } else if (!written.empty() && Pick(2) == 0) {
                how = "lines removed:";
                for (std::size_t n = 1 + Pick(3); n > 0; --n) {
                    const std::size_t i = written[Pick(written.size())];
                    removed[i] = true;
                    how += QString(" %1").arg(i + 1);
                }
            }
            std::string text;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (!removed[i]) {
                    text +=
                        (i == corrected ? Corrected(lines[i].text, false) : lines[i].text) + '\n';
                }
            }
            text += bytes->substr(WholeEnd(*bytes));
            Expect(Replace(station.path, QByteArray::fromStdString(text), true), "save");
            return file + "save by rename, " + how;
        }
        if (roll <= 16) {
            std::vector<std::size_t> starts{0};
            for (const Line& line : lines) {
                if (line.offset > 0) {
                    starts.push_back(line.offset);
                }
            }
            if (WholeEnd(*bytes) < bytes->size() && WholeEnd(*bytes) > 0) {
                starts.push_back(WholeEnd(*bytes));
            }
            const std::size_t size = roll == 15 ? starts[Pick(starts.size())] : 0;
            Expect(::truncate(QFile::encodeName(station.path).constData(), off_t(size)) == 0,
                   "cut");
            station.rest.clear();
            return file + QString("cut to %1 bytes").arg(size);
        }
        if (roll == 17) {
            Expect(::unlink(QFile::encodeName(station.path).constData()) == 0, "delete");
            station.rest.clear();
            return file + "delete";
        }
        if (station.rest.empty()) {
            append(SomeLine());
            return file + "append a line";
        }
        // The end of the line, and now and then the lines after it in the same
        // write.
        std::string text = std::exchange(station.rest, {});
        for (std::size_t n = Pick(2) == 0 ? 0 : 1 + Pick(3); n > 0; --n) {
            text += SomeLine();
        }
        append(text);
        return file + QString("finish the line in %1 bytes").arg(text.size());
    }

    // A follower that finds its file gone keeps the lines it had: the board
    // shows them until the file is back.
    void NoteWhatWasSeen() {
        for (Station& station : m_stations) {
            if (std::optional<std::string> bytes = Slurp(station.path)) {
                station.seen = std::move(bytes);
            }
        }
    }

    std::mt19937 m_random;
    standings::Options m_options;
    std::vector<std::string> m_names; // code page 932
    std::vector<int> m_songs;
    QTemporaryDir m_dir;
    std::vector<Station> m_stations;
    std::unique_ptr<ContestFeed> m_feed;
    std::vector<Watched> m_boards;
    QString m_failure; // of a file operation
};

} // namespace

class BoardModelTest : public QObject {
    Q_OBJECT

private slots:
    // Rows of one value show their tie-break digits together, when a row of
    // another value prints the same: a row that comes or goes below such a
    // run repaints the whole run, not just the row before it.
    void aRunOfEqualValuesRepaintsAsOne() {
        constexpr int kSong = 0;
        const std::uint32_t max = g_songTable[kSong].nMaxScore;
        const std::uint32_t score = max / 10 * 9 + 5;
        // One point less prints the same percentage.
        QCOMPARE(QString::number(standings::SlotPercent(score - 1, max), 'f', 2),
                 QString::number(standings::SlotPercent(score, max), 'f', 2));
        const auto line = [](const char* name, std::uint32_t points) {
            return QByteArray::fromStdString(
                       LineOf(name, {Play{kSong, points}, Play{1, 100}, Play{2, 100}})) +
                   '\n';
        };
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        QVERIFY(Append(path, line("Ann", score) + line("Bob", score)));
        ContestFeed feed({QFile::encodeName(path).toStdString()}, {}, kByHand);
        BoardTableModel model(feed, kSong);
        const SignalCache cache(model);
        feed.start();
        const auto tieBreaks = [&] {
            QList<bool> marked;
            for (int r = 0; r < model.rowCount(); ++r) {
                marked << model
                              .data(model.index(r, BoardTableModel::SongPercent),
                                    BoardTableModel::TieBreakRole)
                              .toBool();
            }
            return marked;
        };
        QCOMPARE(tieBreaks(), (QList<bool>{false, false})); // one value, one rank

        QVERIFY(Append(path, line("Cy", score - 1)));
        feed.followers().front()->check();
        QCOMPARE(tieBreaks(), (QList<bool>{true, true, true}));
        QCOMPARE(cache.Rows(), LibraryRows(feed.contest(), kSong));

        // Cy enters again far below: the old row goes, and with it the digits.
        QVERIFY(Append(path, line("Cy", 0)));
        feed.followers().front()->check();
        QCOMPARE(tieBreaks(), (QList<bool>{false, false, false}));
        QCOMPARE(cache.Rows(), LibraryRows(feed.contest(), kSong));
    }

    void followsTheFiles_data() {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<standings::Entries>("entries");
        QTest::addColumn<standings::Ties>("ties");
        using standings::Entries;
        using standings::Ties;
        QTest::newRow("seed 1, latest entry") << 1u << Entries::Latest << Ties::Competition;
        QTest::newRow("seed 2, best entry, dense ranks") << 2u << Entries::Best << Ties::Dense;
        QTest::newRow("seed 3, first entry") << 3u << Entries::First << Ties::Competition;
        QTest::newRow("seed 4, every entry, dense ranks") << 4u << Entries::All << Ties::Dense;
        const Entries policies[] = {Entries::Latest, Entries::Best, Entries::First, Entries::All};
        for (int i = 0; i < EnvCount("QUELMAR_MODEL_SEEDS", 0); ++i) {
            const unsigned seed = 100u + unsigned(i);
            QTest::addRow("seed %u", seed)
                << seed << policies[i % 4] << (i % 8 < 4 ? Ties::Competition : Ties::Dense);
        }
    }

    void followsTheFiles() {
        QFETCH(unsigned, seed);
        QFETCH(standings::Entries, entries);
        QFETCH(standings::Ties, ties);
        standings::Options options;
        options.entries = entries;
        options.ties = ties;
        Run run(seed, options);
        QVERIFY(run.Ready());
        QStringList done{"the first reading"};
        const int steps = EnvCount("QUELMAR_MODEL_STEPS", 150);
        for (int step = 0;; ++step) {
            const QString fault = run.Fault();
            const auto context = [&] {
                return QString("seed %1, after step %2 of: %3\n%4")
                    .arg(seed)
                    .arg(step)
                    .arg(done.mid(std::max<qsizetype>(0, done.size() - 8)).join("\n  "), fault);
            };
            QVERIFY2(fault.isEmpty() && !QTest::currentTestFailed(), qPrintable(context()));
            if (step == steps) {
                break;
            }
            done << QString("%1. %2").arg(step + 1).arg(run.Step());
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BoardModelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "board_model_test.moc"
