// The three programs show one contest: result files and their journals, the
// records written by the journal's own writer as the desk writes them (a name
// corrected, a score corrected, a withdrawal, a reinstatement, a check, an
// undo, one whose line changed, then a line edited by hand), and after each
// step quelmar-standings' JSON, quelmar-web's /standings.json (the overall
// standings and a song's board, over HTTP) and the board's models (the live
// contest the board follows the files by) say the same.
#include "board/board_table_model.h"
#include "board/contest_feed.h"
#include "follow/journal_append.h"
#include "logic/cp932.h"
#include "tests/board/board_files.h"
#include "tests/board/live_programs.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace quelmar::board;
using namespace quelmar::test;
using standings::Action;
using standings::Record;

namespace {

constexpr int kOverall = standings::Contest::kOverall;
constexpr FollowOptions kByHand{false, 0};
constexpr int kSong = 1; // every line below plays songs 0, 1 and 2

nlohmann::json Parsed(const std::string& text) {
    return nlohmann::json::parse(text, nullptr, false);
}

// The contest of two stations: the files, the board that follows them,
// quelmar-web serving them.
class Contest {
public:
    Contest() {
        m_paths = {m_dir.filePath("station1.txt"), m_dir.filePath("station2.txt")};
        AppendLine(0, LineAt("Ann", 90));
        AppendLine(0, LineAt("Bob", 55));
        AppendLine(0, LineAt(QString::fromUtf8("千代"), 50));
        AppendLine(1, LineAt("Dee", 60));
        AppendLine(1, LineAt("Anne", 95)); // Ann's second go, her name misspelt
        std::vector<std::string> paths;
        for (const QString& path : m_paths) {
            paths.push_back(QFile::encodeName(path).toStdString());
        }
        m_feed = std::make_unique<ContestFeed>(paths, standings::Options{}, kByHand);
        m_overall = std::make_unique<BoardTableModel>(*m_feed, kOverall);
        m_song = std::make_unique<BoardTableModel>(*m_feed, kSong);
        m_feed->start();
        m_web = std::make_unique<WebProgram>(QUELMAR_WEB, m_paths);
    }

    // Why it cannot run, or "".
    QString Unready() {
        return !m_dir.isValid() ? QString("no folder")
               : m_web->Ready() ? QString()
                                : m_web->Errors();
    }

    const standings::Contest& Board() const { return m_feed->contest(); }
    const QString& Path(int file) const { return m_paths[file]; }
    // quelmar-standings' JSON at the last comparison.
    const nlohmann::json& Standings() const { return m_standings; }

    void AppendLine(int file, const QByteArray& line) {
        if (!Append(m_paths[file], line)) {
            m_failure = "cannot append to " + m_paths[file];
        }
        m_lines[file].push_back(line);
    }

    // A record about a line of a file, for the line's bytes as written.
    Record About(Action action, int file, std::uint32_t line) const {
        const QByteArray& bytes = m_lines[file].at(line - 1);
        Record r;
        r.action = action;
        r.file = QString("station%1.txt").arg(file + 1).toStdString();
        r.line = line;
        r.hash = standings::HashText(
            standings::HashLine(std::string_view(bytes.constData(), bytes.size() - 1)));
        r.reason = action == Action::Withdraw ? "left before the final" : "checked";
        r.who = "desk 1";
        return r;
    }

    // Appended by the journal's writer; the record's id.
    std::string Write(Record r, int file) {
        const std::string journal =
            QFile::encodeName(m_dir.filePath(QString("station%1.journal").arg(file + 1)))
                .toStdString();
        if (const std::string why = standings::AppendRecord(journal, r); !why.empty()) {
            m_failure = QString::fromStdString("AppendRecord: " + why);
        }
        return r.id;
    }

    // The board looks at every file and journal, then the three are compared: "" when they
    // show the same.
    QString Compare() {
        if (!m_failure.isEmpty()) {
            return m_failure;
        }
        for (const auto* drivers : {&m_feed->followers(), &m_feed->journalFollowers()}) {
            for (const auto& follower : *drivers) {
                follower->check();
            }
        }
        const Ran overall =
            RunProgram(QUELMAR_STANDINGS, QStringList{"--format", "json"} + m_paths);
        const Ran song =
            RunProgram(QUELMAR_STANDINGS,
                       QStringList{"--format", "json", "--song", QString::number(kSong)} + m_paths);
        m_standings = Parsed(overall.out.toStdString());
        const nlohmann::json songs = Parsed(song.out.toStdString());
        if (overall.status < 0 || overall.status > 1 || song.status < 0 || song.status > 1 ||
            m_standings.is_discarded() || songs.is_discarded()) {
            return "quelmar-standings: " + QString::fromUtf8(overall.err + song.err);
        }

        // The web page's documents, once its follower has seen the files: the same documents.
        const std::pair<std::string, const nlohmann::json*> documents[] = {
            {"/standings.json", &m_standings},
            {"/standings.json?song=" + std::to_string(kSong), &songs}};
        for (const auto& document : documents) {
            const nlohmann::json& expected = *document.second;
            const WebProgram::Answer answer =
                m_web->GetUntil(document.first, [&expected](const WebProgram::Answer& a) {
                    return a.status == 200 && Parsed(a.body) == expected;
                });
            if (answer.status != 200 || Parsed(answer.body) != expected) {
                return QString("quelmar-web's %1 (status %2) differs from quelmar-standings':\n"
                               "%3\n%4\n%5")
                    .arg(QString::fromStdString(document.first))
                    .arg(answer.status)
                    .arg(QString::fromStdString(answer.body),
                         QString::fromStdString(expected.dump()), m_web->Errors());
            }
        }

        // The board's models: the same rows, and the contest under them the same counts.
        const std::pair<const BoardTableModel*, QStringList> boards[] = {
            {m_overall.get(), JsonRows(m_standings.at("standings"), true)},
            {m_song.get(), JsonRows(songs.at("songs").at(0).at("rows"), false)}};
        for (const auto& board : boards) {
            if (ModelRows(*board.first) != board.second) {
                return QString("the board of %1 shows\n  %2\nquelmar-standings\n  %3")
                    .arg(board.first->board())
                    .arg(ModelRows(*board.first).join("\n  "), board.second.join("\n  "));
            }
        }
        const standings::Summary s = Board().GetSummary();
        const nlohmann::json& summary = m_standings.at("summary");
        const auto journalProblems =
            std::count_if(m_standings.at("problems").begin(), m_standings.at("problems").end(),
                          [](const nlohmann::json& p) { return p.value("journal", false); });
        if (summary.at("superseded").get<std::size_t>() != s.superseded ||
            summary.at("withdrawn").get<std::size_t>() != s.withdrawn ||
            summary.at("journal_records").get<std::size_t>() != s.records ||
            summary.at("journal_applied").get<std::size_t>() != s.applied ||
            static_cast<std::size_t>(journalProblems) != Board().JournalProblems().size()) {
            return "the board's counts differ from " + QString::fromStdString(summary.dump());
        }
        return {};
    }

    // The name on each row of the standings, in rank order.
    QStringList Names() const {
        QStringList names;
        for (const nlohmann::json& row : m_standings.at("standings")) {
            names << QString::fromStdString(row.at("name").get<std::string>());
        }
        return names;
    }

private:
    QTemporaryDir m_dir;
    QStringList m_paths;
    std::vector<QByteArray> m_lines[2]; // each file's lines, as written
    std::unique_ptr<ContestFeed> m_feed;
    std::unique_ptr<BoardTableModel> m_overall;
    std::unique_ptr<BoardTableModel> m_song;
    std::unique_ptr<WebProgram> m_web;
    nlohmann::json m_standings;
    QString m_failure;
};

} // namespace

class ThreeProgramsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyStepShowsTheSame() {
        Contest c;
        QVERIFY2(c.Unready().isEmpty(), qPrintable(c.Unready()));
        const auto compare = [&c](const char* step) {
            const QString fault = c.Compare();
            return fault.isEmpty() ? fault : QString("%1: %2").arg(step, fault);
        };
        QString fault = compare("before any record");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(c.Names(), (QStringList{"Anne", "Ann", "Dee", "Bob", QString::fromUtf8("千代")}));

        Record name = c.About(Action::Correct, 1, 2);
        name.name = "Ann";
        c.Write(name, 1);
        fault = compare("a name corrected");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // Ann's second go is hers now, and stands in place of her first.
        QCOMPARE(c.Names(), (QStringList{"Ann", "Dee", "Bob", QString::fromUtf8("千代")}));
        QCOMPARE(c.Standings().at("superseded").size(), std::size_t{1});

        Record score = c.About(Action::Correct, 0, 2);
        score.slotChanges.push_back({kSong, std::nullopt, g_songTable[kSong].nMaxScore});
        const std::string scoreId = c.Write(score, 0);
        fault = compare("a score corrected");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(c.Names(), (QStringList{"Ann", "Bob", "Dee", QString::fromUtf8("千代")}));
        QVERIFY(c.Standings().at("standings").at(1).at("corrected").get<bool>());

        c.Write(c.About(Action::Withdraw, 0, 3), 0);
        fault = compare("a withdrawal");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(c.Names(), (QStringList{"Ann", "Bob", "Dee"}));
        QCOMPARE(c.Standings().at("withdrawn").at(0).at("reason").get<std::string>(),
                 std::string("left before the final"));

        c.Write(c.About(Action::Reinstate, 0, 3), 0);
        fault = compare("a reinstatement");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(c.Standings().at("standings").size(), std::size_t{4});

        c.Write(c.About(Action::Verify, 0, 2), 0);
        fault = compare("a check");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(c.Standings().at("standings").at(1).at("verified").get<bool>());

        Record undo;
        undo.action = Action::Undo;
        undo.undoes = scoreId;
        undo.reason = "the paper sheet had it right";
        c.Write(undo, 0);
        fault = compare("an undo of the score's correction");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(c.Names(), (QStringList{"Ann", "Dee", "Bob", QString::fromUtf8("千代")}));

        // A line appended, and a record made for other bytes than its line's.
        c.AppendLine(0, LineAt("Eve", 80));
        Record wrong = c.About(Action::Verify, 0, 4);
        wrong.hash = std::string(64, 'a');
        c.Write(wrong, 0);
        fault = compare("a line and a record that does not apply");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(c.Names(), (QStringList{"Ann", "Eve", "Dee", "Bob", QString::fromUtf8("千代")}));

        // Bob's line typed over by hand in place: the records about it are left out.
        QFile file(c.Path(0));
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qsizetype at = file.readAll().indexOf("Bob");
        QVERIFY(at > 0);
        QVERIFY(file.seek(at) && file.write("Rob") == 3);
        file.close();
        fault = compare("a line edited by hand");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(c.Names().contains("Rob"));
        // The check of Bob's line and the record made for other bytes; the correction is undone.
        QCOMPARE(c.Board().JournalProblems().size(), std::size_t{2});
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ThreeProgramsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "three_programs_test.moc"
