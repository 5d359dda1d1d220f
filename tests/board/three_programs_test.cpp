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

} // namespace

class ThreeProgramsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QStringList m_paths;
    std::vector<QByteArray> m_lines[2]; // each file's lines, as written
    std::unique_ptr<ContestFeed> m_feed;
    std::unique_ptr<BoardTableModel> m_overall;
    std::unique_ptr<BoardTableModel> m_song;
    std::unique_ptr<WebProgram> m_web;
    nlohmann::json m_standings; // quelmar-standings' JSON at the last step

    std::string JournalOf(int file) const {
        return QFile::encodeName(m_dir.filePath(QString("station%1.journal").arg(file + 1)))
            .toStdString();
    }

    void AppendLine(int file, const QByteArray& line) {
        QVERIFY(Append(m_paths[file], line));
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

    std::string Write(Record r, int file) {
        const std::string why = standings::AppendRecord(JournalOf(file), r);
        [&] { QCOMPARE(why, std::string()); }();
        return r.id;
    }

    // The board looks at every file and journal, then the three are compared.
    void Compare(const char* step) {
        for (const auto* drivers : {&m_feed->followers(), &m_feed->journalFollowers()}) {
            for (const auto& follower : *drivers) {
                follower->check();
            }
        }
        QStringList files;
        for (const QString& path : m_paths) {
            files << path;
        }
        const Ran overall = RunProgram(QUELMAR_STANDINGS, QStringList{"--format", "json"} + files);
        const Ran song =
            RunProgram(QUELMAR_STANDINGS,
                       QStringList{"--format", "json", "--song", QString::number(kSong)} + files);
        QVERIFY2(overall.status == 0 || overall.status == 1, overall.err.constData());
        QVERIFY2(song.status == 0 || song.status == 1, song.err.constData());
        m_standings = Parsed(overall.out.toStdString());
        const nlohmann::json songs = Parsed(song.out.toStdString());
        QVERIFY2(!m_standings.is_discarded() && !songs.is_discarded(), step);

        // The web page's documents, once its follower has seen the files: the same documents.
        for (const auto& [target, expected] :
             {std::pair<std::string, const nlohmann::json*>{"/standings.json", &m_standings},
              {"/standings.json?song=" + std::to_string(kSong), &songs}}) {
            const WebProgram::Answer answer =
                m_web->GetUntil(target, [&expected](const WebProgram::Answer& a) {
                    return a.status == 200 && Parsed(a.body) == *expected;
                });
            QVERIFY2(answer.status == 200, qPrintable(QString("%1: %2 answered %3: %4")
                                                          .arg(step, QString::fromStdString(target))
                                                          .arg(answer.status)
                                                          .arg(m_web->Errors())));
            QVERIFY2(Parsed(answer.body) == *expected,
                     qPrintable(QString("%1: %2 differs from quelmar-standings':\n%3\n%4")
                                    .arg(step, QString::fromStdString(target),
                                         QString::fromStdString(answer.body),
                                         QString::fromStdString(expected->dump()))));
        }

        // The board's models: the same rows, and the contest under them the same counts.
        const QStringList overallRows = JsonRows(m_standings.at("standings"), true);
        const QStringList songRows = JsonRows(songs.at("songs").at(0).at("rows"), false);
        QVERIFY2(ModelRows(*m_overall) == overallRows,
                 qPrintable(
                     QString("%1: the board shows\n  %2\nquelmar-standings\n  %3")
                         .arg(step, ModelRows(*m_overall).join("\n  "), overallRows.join("\n  "))));
        QVERIFY2(
            ModelRows(*m_song) == songRows,
            qPrintable(QString("%1: the song's board shows\n  %2\nquelmar-standings\n  %3")
                           .arg(step, ModelRows(*m_song).join("\n  "), songRows.join("\n  "))));
        const standings::Summary s = m_feed->contest().GetSummary();
        const nlohmann::json& summary = m_standings.at("summary");
        QCOMPARE(summary.at("superseded").get<std::size_t>(), s.superseded);
        QCOMPARE(summary.at("withdrawn").get<std::size_t>(), s.withdrawn);
        QCOMPARE(summary.at("journal_records").get<std::size_t>(), s.records);
        QCOMPARE(summary.at("journal_applied").get<std::size_t>(), s.applied);
        QCOMPARE(m_feed->contest().JournalProblems().size(),
                 std::size_t(std::count_if(
                     m_standings.at("problems").begin(), m_standings.at("problems").end(),
                     [](const nlohmann::json& p) { return p.value("journal", false); })));
    }

    // The name on each row of the standings, in rank order.
    QStringList Names() const {
        QStringList names;
        for (const nlohmann::json& row : m_standings.at("standings")) {
            names << QString::fromStdString(row.at("name").get<std::string>());
        }
        return names;
    }

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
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
        QVERIFY2(m_web->Ready(), qPrintable(m_web->Errors()));
    }

    void cleanup() {
        m_web.reset();
        m_song.reset();
        m_overall.reset();
        m_feed.reset();
    }

    void everyStepShowsTheSame() {
        Compare("before any record");
        QCOMPARE(Names(), (QStringList{"Anne", "Ann", "Dee", "Bob", QString::fromUtf8("千代")}));

        Record name = About(Action::Correct, 1, 2);
        name.name = "Ann";
        Write(name, 1);
        Compare("a name corrected");
        // Ann's second go is hers now, and stands in place of her first.
        QCOMPARE(Names(), (QStringList{"Ann", "Dee", "Bob", QString::fromUtf8("千代")}));
        QCOMPARE(m_standings.at("superseded").size(), std::size_t{1});

        Record score = About(Action::Correct, 0, 2);
        score.slotChanges.push_back({kSong, std::nullopt, g_songTable[kSong].nMaxScore});
        const std::string scoreId = Write(score, 0);
        Compare("a score corrected");
        QCOMPARE(Names(), (QStringList{"Ann", "Bob", "Dee", QString::fromUtf8("千代")}));
        QVERIFY(m_standings.at("standings").at(1).at("corrected").get<bool>());

        Write(About(Action::Withdraw, 0, 3), 0);
        Compare("a withdrawal");
        QCOMPARE(Names(), (QStringList{"Ann", "Bob", "Dee"}));
        QCOMPARE(m_standings.at("withdrawn").at(0).at("reason").get<std::string>(),
                 std::string("left before the final"));

        Write(About(Action::Reinstate, 0, 3), 0);
        Compare("a reinstatement");
        QCOMPARE(m_standings.at("standings").size(), std::size_t{4});

        Write(About(Action::Verify, 0, 2), 0);
        Compare("a check");
        QVERIFY(m_standings.at("standings").at(1).at("verified").get<bool>());

        Record undo;
        undo.action = Action::Undo;
        undo.undoes = scoreId;
        undo.reason = "the paper sheet had it right";
        Write(undo, 0);
        Compare("an undo of the score's correction");
        QCOMPARE(Names(), (QStringList{"Ann", "Dee", "Bob", QString::fromUtf8("千代")}));

        // A line appended, and a record made for other bytes than its line's.
        AppendLine(0, LineAt("Eve", 80));
        Record wrong = About(Action::Verify, 0, 4);
        wrong.hash = std::string(64, 'a');
        Write(wrong, 0);
        Compare("a line and a record that does not apply");
        QCOMPARE(Names(), (QStringList{"Ann", "Eve", "Dee", "Bob", QString::fromUtf8("千代")}));

        // Bob's line typed over by hand in place: every record about it is left out.
        QFile file(m_paths[0]);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf("Bob");
        QVERIFY(at > 0);
        QVERIFY(file.seek(at) && file.write("Rob") == 3);
        file.close();
        Compare("a line edited by hand");
        QVERIFY(Names().contains("Rob"));
        QCOMPARE(m_feed->contest().JournalProblems().size(),
                 std::size_t{2}); // the check, the wrong one
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ThreeProgramsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "three_programs_test.moc"
