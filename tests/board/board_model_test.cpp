// The board's rows as its consumers hold them: a cache that reads rows only
// when a model's signals say they changed must show what the standings rank.
#include "board/board_table_model.h"
#include "board/contest_feed.h"
#include "logic/cp932.h"
#include "logic/song_table.h"
#include "tests/board/board_files.h"
#include "tests/standings/sheet_lines.h"

#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

using namespace quelmar::board;
using namespace quelmar::test;

namespace {

constexpr int kOverall = standings::Contest::kOverall;
// No watcher and no poll: only check() reads, so every step is exact.
constexpr FollowOptions kByHand{false, 0};
const QString kWarnMark = QStringLiteral("※");

// A row as a board shows it: the text of every column.
QString ModelRow(const QAbstractItemModel& model, int row) {
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column) {
        cells << model.data(model.index(row, column), Qt::DisplayRole).toString();
    }
    return cells.join(" | ");
}

QStringList ModelRows(const QAbstractItemModel& model) {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        rows << ModelRow(model, r);
    }
    return rows;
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
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BoardModelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "board_model_test.moc"
