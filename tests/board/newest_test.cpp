// What is news and which entry is the newest on the board, by the table that
// the web page's test runs too (tests/common/newest_cases.json): real files,
// each step done to one of them and then every file looked at, as the poll
// does; the newest as the board highlights it, the news as the strip takes it.
#include "board/board_table_model.h"
#include "board/contest_feed.h"
#include "logic/cp932.h"
#include "tests/board/board_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace quelmar::board;
using namespace quelmar::test;

namespace {

constexpr int kOverall = standings::Contest::kOverall;
// No watcher and no poll: only check() reads, so every step is exact.
constexpr FollowOptions kByHand{false, 0};

// An unreadable table ends the whole program through qFatal. Without that the array would be empty
// and table_data() would add no rows.
QJsonArray Cases() {
    QFile file(QStringLiteral(QUELMAR_NEWEST_CASES));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", QUELMAR_NEWEST_CASES);
    }
    return QJsonDocument::fromJson(file.readAll()).object().value("cases").toArray();
}

// "Name N": the sheet's line of Name with N points in songs 0, 1 and 2; any
// other text as it is.
QByteArray LineBytes(const QString& text) {
    // The greedy first group takes everything up to the last space, so "Two Words 50" splits into
    // the name "Two Words" and 50 points. A digit string too big for 32 bits becomes 0, as
    // toUInt() gives on failure.
    static const QRegularExpression scored(QStringLiteral("^(.*) (\\d+)$"));
    const QRegularExpressionMatch match = scored.match(text);
    if (!match.hasMatch()) {
        return text.toUtf8() + '\n';
    }
    const auto points = std::uint32_t(match.captured(2).toUInt());
    return ContestLine(match.captured(1), {0, 1, 2}, {points, points, points});
}

QByteArray Bytes(const QJsonArray& lines) {
    QByteArray bytes;
    for (const auto& line : lines) {
        bytes += LineBytes(line.toString());
    }
    return bytes;
}

// A file that is missing or can't be opened reads as no bytes, so Stale() treats a file not yet
// created like an empty one.
QByteArray Slurp(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Names(const QJsonArray& names) {
    QStringList list;
    for (const auto& name : names) {
        list << name.toString();
    }
    return list;
}

// One case's files and the board over them.
class Board {
public:
    explicit Board(const QJsonArray& files) {
        std::vector<std::string> paths;
        for (const auto& f : files) {
            const QJsonObject file = f.toObject();
            m_keys << file.value("file").toString();
            m_paths << m_dir.filePath(m_keys.back() + ".txt");
            // An explicit null leaves the file uncreated though its path is still followed. A
            // missing "lines" key is undefined, not null, so Append runs with no bytes. The
            // constructor can't return a failure, so it is kept for Stale() to report.
            if (!file.value("lines").isNull() &&
                !Append(m_paths.back(), Bytes(file.value("lines").toArray()))) {
                m_failure = "cannot write " + m_paths.back();
            }
            paths.push_back(QFile::encodeName(m_paths.back()).toStdString());
        }
        m_feed = std::make_unique<ContestFeed>(paths, standings::Options{}, kByHand);
        // The model is made before start(), so it is already attached to the feed when the first
        // reading comes in.
        m_model = std::make_unique<BoardTableModel>(*m_feed, kOverall);
        m_feed->start();
    }

    // Does the step to its file, then looks at every file; empty when done.
    QString Do(const QJsonObject& step) {
        // The step must name one of the case's files: indexOf() gives -1 for any other name, which
        // at() does not accept.
        const QString path = m_paths.at(m_keys.indexOf(step.value("file").toString()));
        const QString what = step.value("do").toString();
        const QByteArray lines = Bytes(step.value("lines").toArray());
        bool done = false;
        if (what == "append") {
            done = Append(path, lines);
        } else if (what == "replace") {
            done = Replace(path, lines, true);
        } else if (what == "cut") {
            // Finds the offset just past the last line kept: for "a\nbb\nc\n" and keep 2 the size
            // goes from 0 to 2 and then to 5. Keep must not exceed the number of lines, since a
            // failed search gives -1 and puts the size back to 0. Keep 0 empties the file.
            const QByteArray bytes = Slurp(path);
            qsizetype size = 0;
            for (int kept = 0; kept < step.value("keep").toInt(); ++kept) {
                size = bytes.indexOf('\n', size) + 1;
            }
            done = ::truncate(QFile::encodeName(path).constData(), off_t(size)) == 0;
        } else if (what == "correct") {
            // The write below starts at byte 0 and ReadWrite does not truncate, so shorter text
            // would leave the old tail behind it.
            if (Slurp(path).size() != lines.size()) {
                return "a correction in place must keep the file's size";
            }
            // The file is local to this branch, so it is closed and its buffer written out before
            // the followers look at it.
            QFile file(path);
            done = file.open(QIODevice::ReadWrite) && file.write(lines) == lines.size();
        }
        // An unknown "do" leaves done false and ends here too, so a misspelt step fails instead of
        // passing as no change.
        if (!done) {
            return "cannot " + what + " " + path;
        }
        // A new spy for each step, set up after the edit and before the first check, so that its
        // count covers just this step's readings.
        m_arrived = std::make_unique<QSignalSpy>(m_feed.get(), &ContestFeed::entryArrived);
        for (const auto& follower : m_feed->followers()) {
            follower->check();
        }
        return {};
    }

    // Empty when the board shows what the files hold, else what differs.
    QString Stale() const {
        standings::Contest fresh;
        for (const QString& path : m_paths) {
            const QByteArray bytes = Slurp(path);
            // Line numbers start again at 1 in each file.
            std::uint32_t next = 1;
            fresh.FeedText(fresh.AddFile(QFile::encodeName(path).toStdString()),
                           std::string_view(bytes.constData(), std::size_t(bytes.size())), next);
        }
        const standings::Contest& shown = m_feed->contest();
        if (shown.RowCount() != fresh.RowCount()) {
            return QString("%1 rows, the files rank %2")
                .arg(shown.RowCount())
                .arg(fresh.RowCount());
        }
        for (std::size_t r = 0; r < fresh.RowCount(); ++r) {
            if (!(shown.RowAt(r).entry->Where() == fresh.RowAt(r).entry->Where())) {
                return QString("row %1 differs from the files'").arg(r);
            }
        }
        // Reached when all rows agree, so a file that could not be written shows up here at the
        // latest.
        return m_failure;
    }

    // "file:line" of the newest as the board highlights it, or "none".
    QString Newest() const {
        const std::optional<std::size_t> row = m_feed->newestRow();
        QList<int> lit;
        for (int r = 0; r < m_model->rowCount(); ++r) {
            if (m_model->data(m_model->index(r, 0), BoardTableModel::NewestRole).toBool()) {
                lit << r;
            }
        }
        if (lit != (row ? QList<int>{int(*row)} : QList<int>())) {
            return "highlighted rows differ from the newest row";
        }
        if (!row) {
            return "none";
        }
        const standings::Source at = m_feed->contest().RowAt(*row).entry->Where();
        return QString("%1:%2").arg(m_keys.at(int(at.file))).arg(at.line);
    }

    // The strip's names, newest first.
    QStringList Latest() const {
        QStringList names;
        for (const LatestEntry& e : m_feed->latest()) {
            names << QString::fromStdString(Cp932ToUtf8(e.name));
        }
        return names;
    }

    // Whether the board told of an entry's arrival in the last step.
    int Arrivals() const { return m_arrived ? int(m_arrived->count()) : 0; }

private:
    QTemporaryDir m_dir;
    QStringList m_keys;
    QStringList m_paths;
    QString m_failure;
    // Members are destroyed in reverse order: the spy and the model go before the feed they refer
    // to, and the directory goes last.
    std::unique_ptr<ContestFeed> m_feed;
    std::unique_ptr<BoardTableModel> m_model;
    std::unique_ptr<QSignalSpy> m_arrived;
};

} // namespace

class NewestTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void table_data() {
        QTest::addColumn<QJsonObject>("which");
        for (const auto& c : Cases()) {
            QTest::newRow(qPrintable(c.toObject().value("name").toString())) << c.toObject();
        }
    }

    void table() {
        QFETCH(QJsonObject, which);
        Board board(which.value("files").toArray());
        QCOMPARE(board.Stale(), QString());
        QCOMPARE(board.Newest(), QString("none")); // the first reading is no news
        QCOMPARE(board.Latest(), QStringList());
        int number = 0;
        for (const auto& s : which.value("steps").toArray()) {
            const QJsonObject step = s.toObject();
            const QByteArray context =
                QString("step %1 (%2 %3)")
                    .arg(++number)
                    .arg(step.value("do").toString(), step.value("file").toString())
                    .toUtf8();
            QVERIFY2(board.Do(step).isEmpty(), context.constData());
            // The rows are checked first, so a wrong newest entry below is not merely the result
            // of a file read wrongly.
            QVERIFY2(board.Stale().isEmpty(), qPrintable(context + ": " + board.Stale()));
            const QJsonValue newest = step.value("newest");
            QVERIFY2(board.Newest() == (newest.isNull() ? QString("none") : newest.toString()),
                     qPrintable(context + ": the newest is " + board.Newest()));
            const QStringList news = Names(step.value("news").toArray());
            // However many entries a step brings, one arrival signal is expected, and none for a
            // step without news.
            QVERIFY2(board.Arrivals() == (news.isEmpty() ? 0 : 1), context.constData());
            // The strip has the newest first while the table lists news oldest first. For news A,
            // B the strip starts B, A, which reversed equals the table. A strip shorter than the
            // news fails the comparison.
            QStringList fresh = board.Latest().mid(0, news.size());
            std::reverse(fresh.begin(), fresh.end());
            QVERIFY2(fresh == news,
                     qPrintable(context + ": the strip's newest are " + board.Latest().join(", ")));
            // Optional: the whole strip, which also shows whether older names stayed or left.
            if (step.contains("latest")) {
                QVERIFY2(board.Latest() == Names(step.value("latest").toArray()),
                         qPrintable(context + ": the strip is " + board.Latest().join(", ")));
            }
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    NewestTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "newest_test.moc"
