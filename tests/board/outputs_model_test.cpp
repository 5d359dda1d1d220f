// Every output of the contest against a plain reference, through random
// sequences of what happens at a contest: the score sheet appends lines (made
// by the score logic), the desk appends journal records (by the journal's own
// writer: corrections of names, songs and scores, withdrawals, reinstatements,
// checks, undos; and records that cannot apply: made for other bytes, about a
// line not there yet, another file, a second entry no line holds, an undo of
// no record, an id used before, a line that is no record, a withdrawal without
// a reason that the writer refuses), and someone edits a result file by hand
// (a line's bytes changed in place, a line inserted, a line removed), so that
// records about the lines that moved or changed are left out. After each step
// the board's live contest and its models, and the text, CSV and JSON written
// from it, agree with tests/contest/contest_reference.h applied to the bytes on
// disk; every few steps, and at the end, so do quelmar-web's /standings.json
// over HTTP and the workbook quelmar-standings writes, read back by openpyxl.
//
// QUELMAR_MODEL_STEPS sets the steps per seed (default 100); QUELMAR_MODEL_SEEDS=N
// adds N seeds from 100 on.
#include "board/board_table_model.h"
#include "board/contest_feed.h"
#include "follow/journal_append.h"
#include "report/output.h"
#include "tests/board/live_programs.h"
#include "tests/contest/contest_reference.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace quelmar::board;
using namespace quelmar::test;
using standings::Action;
using standings::Record;

// QTest columns and QFETCH carry values by metatype. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(standings::Entries)
Q_DECLARE_METATYPE(standings::Ties)

namespace {

constexpr int kOverall = standings::Contest::kOverall;
constexpr FollowOptions kByHand{false, 0};
constexpr int kWebEvery = 10;  // steps between looks at quelmar-web's document
constexpr int kXlsxEvery = 50; // steps between workbooks

// An unset, non-numeric or negative variable gives `otherwise`. Zero is accepted: with 0 steps
// just the first reading is compared.
int EnvCount(const char* name, int otherwise) {
    const QByteArray text = qgetenv(name);
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 0 ? value : otherwise;
}

// A file that does not exist reads as an empty string, which is how a journal without any record
// yet appears to the reference.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// The stream is closed on return, so the bytes are in the file before any follower or program is
// asked to look. The mode decides between adding to the file and replacing its contents in place.
void Spit(const std::string& path, const std::string& bytes, std::ios::openmode mode) {
    std::ofstream out(path, std::ios::binary | mode);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole lines of a file (every write here ends its line).
std::vector<std::string> LinesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    // Text after the last line feed is dropped and empty lines are kept: "a\n\nb\n" gives "a", ""
    // and "b".
    for (std::size_t at = 0, lf; (lf = bytes.find('\n', at)) != std::string::npos; at = lf + 1) {
        lines.push_back(bytes.substr(at, lf - at));
    }
    return lines;
}

// The inverse of LinesOf: every line gets its line feed back, and no lines give an empty file.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + '\n';
    }
    return text;
}

// RFC 4180 records, as the CSV writer makes them (CRLF, quotes doubled).
std::vector<std::vector<std::string>> CsvRecords(std::string_view text) {
    // Starts with one record of one empty field, so there is always a last field to add characters
    // to.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Fetched again for each character, since adding a field or a record below can move the
        // strings in memory.
        std::string& field = records.back().back();
        if (quoted) {
            // Inside quotes a doubled quote is one character of the field and a single one ends
            // the quoting: "a""b",c gives the fields a"b and c. Commas and line ends inside quotes
            // are plain text.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // The new record again begins with one empty field; the extra increment skips the line
            // feed.
            records.emplace_back(1);
            ++i;
        } else {
            field += c;
        }
    }
    // The last CRLF has opened an empty record, which goes here. Text that did not end in CRLF
    // would lose its last real record instead.
    records.pop_back(); // after the last CRLF
    return records;
}

std::string Written(const standings::Contest& contest, standings::Format format,
                    std::vector<int> songs = {}) {
    standings::OutputOptions options;
    options.format = format;
    options.songs = std::move(songs);
    std::string text;
    // The writer may hand over its text in pieces, so each one is appended.
    standings::WriteStandings(contest, options, [&text](std::string_view bytes) { text += bytes; });
    return text;
}

// Only 1 takes the singular, so 0 gives "0 lines".
std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// One seed's contest: the files and journals on disk, the board that follows
// them, quelmar-web on a port of its own.
class Run {
public:
    // The seed drives each random choice of the run, from the songs to the order in which
    // followers look, and the options go alike to the board, the reference and both programs.
    Run(unsigned seed, standings::Options options) : m_random(seed), m_options(options) {
        for (const char* name : {"Ann", "Bob", "Cy", "Dee", "Eve", "Two Words", "選手01", "選手02",
                                 "山田　太郎", "ソフト"}) {
            m_names.emplace_back(name);
        }
        // Shuffles all song numbers and keeps four, which requires SONG_COUNT to be at least 4.
        // Every line and correction draws its songs from these, and the first two after sorting
        // get a board model each.
        std::vector<int> all(SONG_COUNT);
        std::iota(all.begin(), all.end(), 0);
        std::shuffle(all.begin(), all.end(), m_random);
        m_songs.assign(all.begin(), all.begin() + 4); // few: crowded boards, ties
        std::sort(m_songs.begin(), m_songs.end());
        // The programs must rank by the same rules as the feed below, or their documents could not
        // agree with the reference.
        QStringList args{"--ties",
                         m_options.ties == standings::Ties::Dense ? "dense" : "competition",
                         "--entries", Q(std::string(EntriesWord()))};
        for (int f = 0; f < 2; ++f) {
            m_paths.push_back(QFile::encodeName(m_dir.filePath(QString("station%1.txt").arg(f + 1)))
                                  .toStdString());
            m_baseNames.push_back("station" + std::to_string(f + 1) + ".txt");
            std::string bytes;
            // Between 0 and 5 lines, so a station may begin empty; its file is created all the
            // same.
            for (std::size_t n = Pick(6); n > 0; --n) {
                bytes += SheetLine() + '\n';
            }
            Spit(m_paths.back(), bytes, std::ios::trunc);
            // The paths go to the programs in the same order as to the feed and the reference, so
            // file numbers and the order of entries match everywhere.
            args << Q(m_paths.back());
        }
        m_ids.resize(m_paths.size());
        m_feed = std::make_unique<ContestFeed>(m_paths, m_options, kByHand);
        // The models are attached before start(), so they take in the first reading as a change
        // like any later one.
        m_boards.push_back(std::make_unique<BoardTableModel>(*m_feed, kOverall));
        for (int song : {m_songs[0], m_songs[1]}) {
            m_boards.push_back(std::make_unique<BoardTableModel>(*m_feed, song));
        }
        m_feed->start();
        // Started once the files exist. The same arguments are kept for the quelmar-standings runs
        // in XlsxFault().
        m_web = std::make_unique<WebProgram>(QUELMAR_WEB, args);
        m_standingsArgs = args;
    }

    bool Ready() const { return m_dir.isValid() && m_web->Ready(); }

    // Does one thing, or now and then two, then the board looks at every file
    // and journal; says what.
    QString Step() {
        QString what = Act();
        // One step in six does two things before anyone looks, so the board meets both changes in
        // a single round of reading.
        if (Pick(6) == 0) {
            what += "; " + Act();
        }
        // Result files and journals go into one list and are shuffled together. A journal may thus
        // be read before the line its record is about, or after it, and the outcome has to be the
        // same.
        std::vector<FileFollower*> drivers;
        for (const auto* list : {&m_feed->followers(), &m_feed->journalFollowers()}) {
            for (const auto& driver : *list) {
                drivers.push_back(driver.get());
            }
        }
        std::shuffle(drivers.begin(), drivers.end(), m_random);
        for (FileFollower* driver : drivers) {
            driver->check();
        }
        return what;
    }

    // Empty when every output agrees with the reference; `slow`: quelmar-web's
    // document and the workbook too.
    QString Fault(bool web, bool xlsx) {
        // A wrong answer from the journal's writer, noted during the step, is reported before any
        // output is compared.
        if (!m_failure.isEmpty()) {
            return m_failure;
        }
        // Worked out once from the bytes on disk, then used for all the comparisons below, so they
        // share one expectation.
        const Reference ref = ReferenceNow();
        const standings::Contest& contest = m_feed->contest();
        if (const std::string d = Difference(contest, ref, m_songs); !d.empty()) {
            return "the board's contest: " + Q(d);
        }
        // Checked against the reference first, because the later checks take the formatted totals
        // and percentages from this document. The reference holds numbers, not their text.
        const nlohmann::json json =
            nlohmann::json::parse(Written(contest, standings::Format::Json, m_songs));
        if (QString d = JsonFault(json, ref); !d.isEmpty()) {
            return "JSON: " + d;
        }
        if (QString d = CsvFault(Written(contest, standings::Format::Csv), json, ref);
            !d.isEmpty()) {
            return "CSV: " + d;
        }
        if (QString d = TextFault(Written(contest, standings::Format::Text), json, ref);
            !d.isEmpty()) {
            return "text: " + d;
        }
        for (const auto& model : m_boards) {
            const int board = model->board();
            // Starts from the overall rows and switches to a song's rows when its number is the
            // model's board. This relies on kOverall being no song's number.
            const nlohmann::json* rows = &json.at("standings");
            for (const nlohmann::json& song : json.at("songs")) {
                rows = song.at("song").get<int>() == board ? &song.at("rows") : rows;
            }
            const QStringList expected = JsonRows(*rows, board == kOverall);
            if (ModelRows(*model) != expected) {
                return QString("the board's model of board %1 shows\n  %2\nexpected\n  %3")
                    .arg(board)
                    .arg(ModelRows(*model).join("\n  "), expected.join("\n  "));
            }
        }
        if (web) {
            // Written without a song list, unlike the document above, since this is the form
            // /standings.json is compared with.
            const nlohmann::json overall =
                nlohmann::json::parse(Written(contest, standings::Format::Json));
            // quelmar-web follows the files in its own time, so it is asked again until its
            // document matches. Parsing without exceptions lets a body that is no JSON count as
            // not yet equal instead of ending the test.
            const WebProgram::Answer answer =
                m_web->GetUntil("/standings.json", [&overall](const WebProgram::Answer& a) {
                    return a.status == 200 &&
                           nlohmann::json::parse(a.body, nullptr, false) == overall;
                });
            // GetUntil() also returns when its time is up, so the last answer has to be tested
            // once more.
            if (answer.status != 200 ||
                nlohmann::json::parse(answer.body, nullptr, false) != overall) {
                return QString("quelmar-web answered %1:\n%2\nexpected\n%3\n%4")
                    .arg(answer.status)
                    .arg(Q(answer.body), Q(overall.dump()), m_web->Errors());
            }
        }
        if (xlsx) {
            if (QString d = XlsxFault(ref); !d.isEmpty()) {
                return "the workbook: " + d;
            }
        }
        return {};
    }

private:
    // A number from 0 to n - 1. n must not be 0, so callers test a list that may be empty before
    // picking from it.
    std::size_t Pick(std::size_t n) { return static_cast<std::size_t>(m_random() % n); }

    std::string_view EntriesWord() const {
        switch (m_options.entries) {
        case standings::Entries::All:
            return "all";
        case standings::Entries::Best:
            return "best";
        case standings::Entries::First:
            return "first";
        default:
            return "latest";
        }
    }

    int PickSong() { return m_songs[Pick(m_songs.size())]; }

    std::uint32_t PickScore(int song) {
        // A quarter of the scores are the song's maximum and a quarter half of it, rounded down
        // (1001 gives 500); the rest lie anywhere from 0 to the maximum, both included.
        const std::uint32_t max = g_songTable[song].nMaxScore;
        switch (Pick(4)) {
        case 0:
            return max; // ties
        case 1:
            return max / 2;
        default:
            return static_cast<std::uint32_t>(Pick(max + 1));
        }
    }

    // A line the score sheet writes, without its line feed.
    std::string SheetLine() {
        // The three songs are drawn independently, so one line may hold the same song twice. The
        // names are kept in UTF-8 and converted here, as the file's bytes are CP932.
        std::array<Play, 3> plays{};
        for (Play& play : plays) {
            play.song = PickSong();
            play.score = PickScore(play.song);
        }
        return LineOf(Utf8ToCp932(m_names[Pick(m_names.size())]), plays);
    }

    // Reads the disk at each call, so the result reflects every write made before it.
    std::vector<std::vector<std::string>> Files() const {
        std::vector<std::vector<std::string>> files;
        for (const std::string& path : m_paths) {
            files.push_back(LinesOf(Slurp(path)));
        }
        return files;
    }

    Reference ReferenceNow() const {
        std::vector<std::vector<JournalLine>> journals;
        for (const std::string& path : m_paths) {
            // Each file gets a list of journal lines even if it has no journal, so that the lists
            // stay in step with m_paths.
            journals.emplace_back();
            for (std::string& line : LinesOf(Slurp(standings::JournalPathFor(path)))) {
                journals.back().push_back({std::move(line), false});
            }
        }
        return RankFromScratch(Files(), m_options, journals, m_baseNames);
    }

    QString Act() {
        // Of 20 rolls, 0 to 7 append lines, 8 to 13 write a desk record, 14 to 16 a wrong one, and
        // 17 to 19 edit a file by hand.
        const std::size_t roll = Pick(20);
        if (roll < 8) {
            return Append();
        }
        if (roll < 14) {
            return Desk();
        }
        if (roll < 17) {
            return WrongRecord();
        }
        return HandEdit();
    }

    QString Append() {
        const std::size_t f = Pick(m_paths.size());
        // One time in ten 2 to 4 lines; of the other times, one in forty 70 lines; otherwise a
        // single line. They go out in one write, so the follower finds them together.
        const std::size_t count = Pick(10) == 0 ? 2 + Pick(3) : Pick(40) == 0 ? 70 : 1;
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += SheetLine() + '\n';
        }
        Spit(m_paths[f], text, std::ios::app);
        return QString("station%1: %2 line(s) appended").arg(f + 1).arg(count);
    }

    // Hands the record to the journal's own writer, which is expected to accept it. Just the first
    // failure is kept, and the next Fault() reports it.
    void Write(std::size_t f, Record& r) {
        const std::string why = standings::AppendRecord(standings::JournalPathFor(m_paths[f]), r);
        if (!why.empty() && m_failure.isEmpty()) {
            m_failure = "AppendRecord refused a record: " + Q(why);
        }
        // The id is taken from the record after the writer has had it, not before. Desk() draws
        // from this list for undos and WrongRecord() for ids to repeat.
        m_ids[f].push_back(r.id);
    }

    // A record about an entry that is there: its file's name, its line, the
    // hash of the line's bytes now.
    Record AboutAnEntry(std::size_t& f, bool& found) {
        const Reference ref = ReferenceNow();
        Record r;
        r.time = "2026-03-14T15:09:26+09:00";
        r.who = "desk " + std::to_string(1 + Pick(2));
        // Without any entry the record comes back with neither file, line nor hash, and `f` keeps
        // the caller's choice; with one, `f` is changed to the file of the entry picked.
        found = !ref.entries.empty();
        if (!found) {
            return r;
        }
        // Any entry may be picked, also one that is superseded or already withdrawn, so records
        // pile up on the same line.
        const RefEntry& e = ref.entries[Pick(ref.entries.size())];
        f = e.where.file;
        r.file = m_baseNames[f];
        r.line = e.where.line;
        r.part = e.where.part;
        // The hash is that of the line as it stands on disk now, without its line feed; line
        // numbers start at 1, the list at 0. If a later hand edit changes or moves the line, the
        // record no longer fits.
        r.hash = LineHashText(Files()[f].at(e.where.line - 1));
        return r;
    }

    QString Desk() {
        std::size_t f = Pick(m_paths.size());
        bool found = false;
        Record r = AboutAnEntry(f, found);
        const std::size_t kind = Pick(12);
        // Kinds 10 and 11 take back a record of this journal, which may itself be an undo or be
        // undone already. While the journal has no ids they fall through and become a Verify.
        if (kind >= 10 && !m_ids[f].empty()) {
            Record undo;
            undo.action = Action::Undo;
            undo.undoes = m_ids[f][Pick(m_ids[f].size())];
            undo.reason = "taken back";
            Write(f, undo);
            return QString("station%1's journal: undo of %2").arg(f + 1).arg(Q(undo.undoes));
        }
        if (!found) {
            return "the desk: no entry yet";
        }
        // Of the twelve kinds, 0 to 4 correct, 5 and 6 withdraw, 7 reinstates, and the rest
        // verify.
        r.action = kind < 5   ? Action::Correct
                   : kind < 7 ? Action::Withdraw
                   : kind < 8 ? Action::Reinstate
                              : Action::Verify;
        // A withdrawal needs a reason or the writer refuses it, which Write() would count as a
        // failure. The other actions go with or without one.
        r.reason = r.action == Action::Withdraw ? "left early" : Pick(2) == 0 ? "" : "sheet";
        if (r.action == Action::Correct) {
            if (Pick(2) == 0) {
                r.name = m_names[Pick(m_names.size())];
            }
            for (int k = 0; k < 3; ++k) {
                // Without a new name all three slots get a change, so a correction always changes
                // something; with one, each slot has a chance of one in three.
                if (!r.name || Pick(3) == 0) {
                    standings::SlotChange change;
                    change.slot = k;
                    const int song = PickSong();
                    if (Pick(2) == 0) {
                        change.song = song;
                    }
                    // A change that names no song must carry a score, so none is empty. The score
                    // comes from the range of the song drawn here, whether or not the record names
                    // that song.
                    if (!change.song || Pick(2) == 0) {
                        change.score = PickScore(song);
                    }
                    r.slotChanges.push_back(change);
                }
            }
        }
        Write(f, r);
        return QString("station%1's journal: %2 of line %3")
            .arg(f + 1)
            .arg(Q(std::string(standings::ActionWord(r.action))))
            .arg(r.line);
    }

    QString WrongRecord() {
        std::size_t f = Pick(m_paths.size());
        bool found = false;
        Record r = AboutAnEntry(f, found);
        const std::string journal = standings::JournalPathFor(m_paths[f]);
        // Starts from a record that is in order, with a reason so that a withdrawal is accepted;
        // the switch below then spoils one thing about it.
        r.action = Pick(2) == 0 ? Action::Verify : Action::Withdraw;
        r.reason = "because";
        if (!found) {
            r.file = m_baseNames[f];
            r.line = 1;
            r.hash = LineHashText(SheetLine());
        }
        QString what;
        switch (Pick(8)) {
        case 0:
            r.hash = LineHashText(SheetLine());
            what = "made for other bytes";
            break;
        case 1:
            r.line = static_cast<std::uint32_t>(Files()[f].size() + 1 + Pick(2));
            r.hash = LineHashText(SheetLine());
            what = "about a line not there yet";
            break;
        case 2:
            r.part = r.part + 1;
            what = "about an entry its line does not hold";
            break;
        case 3:
            // The stations are named station1.txt and station2.txt, so this name belongs to
            // neither file.
            r.file = "station9.txt";
            what = "naming another file";
            break;
        case 4:
            r.action = Action::Undo;
            r.undoes = "norecord";
            what = "an undo of no record";
            break;
        case 5:
            // Write() then lists the id a second time, so a later undo may name an id that two
            // records share. A journal without ids yet goes on to the next case.
            if (!m_ids[f].empty()) {
                r.id = m_ids[f][Pick(m_ids[f].size())];
                what = "with an id used before";
                break;
            }
            [[fallthrough]];
        case 6: {
            // A withdrawal without a reason is refused whole: nothing is written.
            const std::string before = Slurp(journal);
            r.action = Action::Withdraw;
            // A lone space has to count as no reason. The writer must both say why it refuses and
            // leave the journal's bytes as they were.
            r.reason = " ";
            const std::string why = standings::AppendRecord(journal, r);
            if ((why.empty() || Slurp(journal) != before) && m_failure.isEmpty()) {
                m_failure = "a withdrawal without a reason was written";
            }
            // Returns without Write(), since no record was written and there is no id to remember.
            return QString("station%1's journal: a withdrawal without a reason, refused")
                .arg(f + 1);
        }
        default: {
            static const char* const kLines[] = {"not a record", "{\"id\": \"x\"", "[]",
                                                 "{\"id\": \"y\", \"action\": \"verify\"}"};
            // Put in the file directly, as the writer makes whole records. No id is noted, so no
            // later undo aims at these lines.
            Spit(journal, std::string(kLines[Pick(std::size(kLines))]) + "\n", std::ios::app);
            return QString("station%1's journal: a line that is no record").arg(f + 1);
        }
        }
        // The records that get here are well formed and fail only when they are applied, so the
        // writer still has to accept them.
        Write(f, r);
        return QString("station%1's journal: a record %2").arg(f + 1).arg(what);
    }

    QString HandEdit() {
        const std::size_t f = Pick(m_paths.size());
        std::vector<std::string> lines = Files()[f];
        const std::string& path = m_paths[f];
        if (lines.empty()) {
            return QString("station%1: nothing to edit").arg(f + 1);
        }
        const std::size_t at = Pick(lines.size());
        switch (Pick(3)) {
        case 0: {
            // One byte that is a character of its own (not half of a double-byte one) typed
            // over with a letter or digit, in place: the same size and inode.
            std::string& line = lines[at];
            std::vector<std::size_t> singles;
            for (std::size_t i = 0; i < line.size(); ++i) {
                const auto c = static_cast<unsigned char>(line[i]);
                // A byte after one of 0x80 or more may be the second half of a double-byte
                // character, and in CP932 that half can look like ASCII: "ソ" is 0x83 0x5C. Such
                // bytes are passed over, along with spaces and control characters.
                if (c < 0x80 && c > 0x20 &&
                    (i == 0 || static_cast<unsigned char>(line[i - 1]) < 0x80)) {
                    singles.push_back(i);
                }
            }
            if (singles.empty()) {
                return QString("station%1: no byte to edit").arg(f + 1);
            }
            const std::size_t i = singles[Pick(singles.size())];
            // The new byte differs from the old in every case: '7' becomes '3', anything from 'a'
            // up becomes 'Q', and the rest become '7'. The edit therefore really changes the line
            // and its hash.
            const char now = line[i] == '7' ? '3' : line[i] >= 'a' ? 'Q' : '7';
            // Adds the length of every earlier line and one for its line feed: byte 1 of the third
            // line after "ab" and "cde" is at 1 + 3 + 4 = 8.
            std::size_t offset = i;
            for (std::size_t l = 0; l < at; ++l) {
                offset += lines[l].size() + 1;
            }
            // Opening for both input and output keeps the contents, where output alone would empty
            // the file.
            std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(static_cast<std::streamoff>(offset)).put(now);
            return QString("station%1: byte %2 of line %3 typed over by hand")
                .arg(f + 1)
                .arg(i)
                .arg(at + 1);
        }
        case 1:
            // Goes in before an existing line, so that line and all after it move down by one and
            // the records about them point at other bytes.
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), SheetLine());
            break;
        default:
            // The lines after it move up by one; removing the sole line leaves an empty file.
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
        // As an editor saves: in place, or a new file renamed over the old.
        const bool rename = Pick(2) == 0;
        // The rename puts a new inode under the path in one move, so a follower can't rely on its
        // open file. The other way keeps the inode and rewrites the file from its start.
        if (rename) {
            Spit(path + ".new", Joined(lines), std::ios::trunc);
            std::filesystem::rename(path + ".new", path);
        } else {
            Spit(path, Joined(lines), std::ios::trunc);
        }
        return QString("station%1: line %2 %3 by hand, saved %4")
            .arg(f + 1)
            .arg(at + 1)
            .arg(lines.size() > Files()[f].size() ? "inserted" : "removed")
            .arg(rename ? "by rename" : "in place");
    }

    // The form in which the documents name an entry's origin: the full path as given to the
    // programs, a colon and the line number.
    std::string Where(const RefEntry& e) const {
        return m_paths[e.where.file] + ":" + std::to_string(e.where.line);
    }

    QString JsonFault(const nlohmann::json& json, const Reference& ref) const {
        const nlohmann::json& s = json.at("summary");
        const standings::Summary& t = ref.summary;
        // Pairs each key of the JSON summary with the reference's count, so that a difference is
        // reported by key.
        const std::pair<const char*, std::size_t> counts[] = {{"lines", t.lines},
                                                              {"read", t.read},
                                                              {"warned", t.warned},
                                                              {"skipped", t.skipped},
                                                              {"entries", t.entries},
                                                              {"ranked", t.ranked},
                                                              {"superseded", t.superseded},
                                                              {"withdrawn", t.withdrawn},
                                                              {"journal_records", t.records},
                                                              {"journal_applied", t.applied}};
        for (const auto& [key, value] : counts) {
            if (s.at(key).get<std::size_t>() != value) {
                return QString("summary %1 %2, expected %3")
                    .arg(key)
                    .arg(s.at(key).get<std::size_t>())
                    .arg(value);
            }
        }
        const auto rowsFault = [&](const nlohmann::json& rows, const std::vector<RefRow>& want,
                                   bool overall) -> QString {
            // The sizes are compared first, so the rows can be matched by index below.
            if (rows.size() != want.size()) {
                return QString("%1 rows, expected %2").arg(rows.size()).arg(want.size());
            }
            for (std::size_t i = 0; i < want.size(); ++i) {
                const nlohmann::json& row = rows[i];
                const RefEntry& e = ref.entries[want[i].entry];
                // The value must be exactly equal, so the number has to survive being written to
                // JSON and read back. A ranked row may not be withdrawn, and the slot, asked of
                // song rows alone, counts from 1 in the document and from 0 in the reference.
                const bool same = row.at("rank").get<std::uint32_t>() == want[i].rank &&
                                  row.at("name").get<std::string>() == Cp932ToUtf8(e.name) &&
                                  row.at("value").get<double>() == want[i].value &&
                                  row.at("where").get<std::string>() == Where(e) &&
                                  row.at("corrected").get<bool>() == e.corrected &&
                                  row.at("verified").get<bool>() == e.verified &&
                                  !row.at("withdrawn").get<bool>() &&
                                  (overall || row.at("slot").get<int>() == want[i].slot + 1);
                if (!same) {
                    return QString("row %1 is %2, expected rank %3, %4 at %5, value %6")
                        .arg(i)
                        .arg(Q(row.dump()))
                        .arg(want[i].rank)
                        .arg(Q(Cp932ToUtf8(e.name)), Q(Where(e)), Q(ValueText(want[i].value)));
                }
            }
            return {};
        };
        if (QString d = rowsFault(json.at("standings"), ref.overall, true); !d.isEmpty()) {
            return "standings: " + d;
        }
        for (const nlohmann::json& song : json.at("songs")) {
            // A song no entry stands for is missing from the reference's boards, and its rows in
            // the document must then be empty.
            const auto found = ref.songBoards.find(song.at("song").get<int>());
            const std::vector<RefRow> none;
            if (QString d = rowsFault(song.at("rows"),
                                      found == ref.songBoards.end() ? none : found->second, false);
                !d.isEmpty()) {
                return QString("song %1: ").arg(song.at("song").get<int>()) + d;
            }
        }
        // Two passes over the same entries: first those that lost their place to another entry,
        // then those withdrawn. Both lists must keep the order of the reference's entries.
        for (const bool out : {false, true}) {
            const nlohmann::json& listed = json.at(out ? "withdrawn" : "superseded");
            std::vector<const RefEntry*> want;
            for (const RefEntry& e : ref.entries) {
                if (!e.standing && e.withdrawn == out) {
                    want.push_back(&e);
                }
            }
            // The loop starts only if the sizes agree, so the index stays inside the document's
            // list.
            bool same = listed.size() == want.size();
            for (std::size_t i = 0; same && i < want.size(); ++i) {
                same = listed[i].at("where").get<std::string>() == Where(*want[i]) &&
                       listed[i].at("name").get<std::string>() == Cp932ToUtf8(want[i]->name) &&
                       listed[i].at("corrected").get<bool>() == want[i]->corrected &&
                       listed[i].at("verified").get<bool>() == want[i]->verified;
            }
            if (!same) {
                return QString("%1: %2").arg(out ? "withdrawn" : "superseded", Q(listed.dump()));
            }
        }
        // Problems of the result files come first, then those of the journals, each cut down to
        // its place, kind and source, such as "<path>:4 skipped line". The wording of the messages
        // is not compared.
        std::vector<std::string> want;
        for (const RefProblem& p : ref.problems) {
            want.push_back(m_paths[p.file] + ":" + std::to_string(p.line) + " " +
                           (p.kind == standings::Problem::Kind::Skipped ? "skipped" : "warning") +
                           " line");
        }
        for (const auto& [file, line] : ref.journalProblems) {
            want.push_back(standings::JournalPathFor(m_paths[file]) + ":" + std::to_string(line) +
                           " skipped journal");
        }
        std::vector<std::string> have;
        for (const nlohmann::json& p : json.at("problems")) {
            have.push_back(p.at("where").get<std::string>() + " " +
                           p.at("kind").get<std::string>() +
                           (p.value("journal", false) ? " journal" : " line"));
        }
        if (have != want) {
            std::string text;
            // Sets both lists side by side up to the longer one's end, with "-" where one has run
            // out.
            for (std::size_t i = 0; i < std::max(have.size(), want.size()); ++i) {
                text += "\n  " + (i < have.size() ? have[i] : "-") + "  /  " +
                        (i < want.size() ? want[i] : "-");
            }
            return "problems (have / want):" + Q(text);
        }
        return {};
    }

    QString CsvFault(const std::string& csv, const nlohmann::json& json,
                     const Reference& ref) const {
        // The file has to start with the three bytes of the UTF-8 mark, which are cut off before
        // parsing so that they don't end up in the first heading.
        if (csv.compare(0, 3, "\xEF\xBB\xBF") != 0) {
            return "no byte order mark";
        }
        const std::vector<std::vector<std::string>> records = CsvRecords(csv.substr(3));
        // One heading record and one for each ranked row. The width and the heading at index 17
        // are tested first, because the columns are read by position below.
        if (records.size() != ref.overall.size() + 1 || records[0].size() != 19 ||
            records[0][17] != "corrected") {
            return QString("%1 records, expected %2").arg(records.size()).arg(ref.overall.size());
        }
        for (std::size_t i = 0; i < ref.overall.size(); ++i) {
            const std::vector<std::string>& r = records[i + 1];
            const RefEntry& e = ref.entries[ref.overall[i].entry];
            // The rows can be taken by the same index because JsonFault() has already matched
            // their order with the reference.
            const nlohmann::json& row = json.at("standings").at(i);
            const std::vector<std::string> want = {std::to_string(ref.overall[i].rank),
                                                   Cp932ToUtf8(e.name),
                                                   row.at("total").get<std::string>(),
                                                   Where(e),
                                                   row.at("warned").get<bool>() ? "yes" : "no",
                                                   e.corrected ? "yes" : "no",
                                                   e.verified ? "yes" : "no"};
            // Rank, name and total come first, and the place and the three yes or no columns last;
            // the columns between, 3 to 14, are not compared here.
            const std::vector<std::string> have = {r.at(0),  r.at(1),  r.at(2), r.at(15),
                                                   r.at(16), r.at(17), r.at(18)};
            if (have != want) {
                return QString("row %1 is %2")
                    .arg(i)
                    .arg(Q(r.at(0) + "," + r.at(1) + "," + r.at(2) + "," + r.at(15)));
            }
        }
        return {};
    }

    QString TextFault(const std::string& text, const nlohmann::json& json,
                      const Reference& ref) const {
        std::vector<std::string> lines;
        for (std::size_t at = 0, lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) {
            lines.push_back(text.substr(at, lf - at));
        }
        if (lines.size() < ref.overall.size() + 3) {
            return QString("%1 lines").arg(lines.size());
        }
        for (std::size_t i = 0; i < ref.overall.size(); ++i) {
            const std::string& line = lines[i + 1];
            const RefEntry& e = ref.entries[ref.overall[i].entry];
            const std::string start =
                std::to_string(ref.overall[i].rank) + "  " + Cp932ToUtf8(e.name);
            // The padding before the rank is dropped, so the comparison does not depend on how
            // wide the rank column is.
            const std::string row = line.substr(line.find_first_not_of(' '));
            const std::string total = json.at("standings").at(i).at("total").get<std::string>();
            // Just the start, the end and the total are pinned down: rank, two spaces and name;
            // the place; and the total after two spaces somewhere in the row.
            if (row.compare(0, start.size(), start) != 0 || !row.ends_with(Where(e)) ||
                row.find("  " + total) == std::string::npos) {
                return QString("row %1 is \"%2\", expected %3 ... %4 ... %5")
                    .arg(i)
                    .arg(Q(line), Q(start), Q(total), Q(Where(e)));
            }
        }
        const standings::Summary& s = ref.summary;
        // With a single clean line this reads "1 line: 1 read (0 with warnings), 0 skipped; 1
        // entry: 1 ranked, 0 superseded."
        const std::string counts =
            Count(s.lines, "line", "lines") + ": " + std::to_string(s.read) + " read (" +
            std::to_string(s.warned) + " with warnings), " + std::to_string(s.skipped) +
            " skipped; " + Count(s.entries, "entry", "entries") + ": " + std::to_string(s.ranked) +
            " ranked, " + std::to_string(s.superseded) + " superseded.";
        std::string journal = "none";
        if (s.records > 0) {
            journal = Count(s.records, "journal record", "journal records") + ": " +
                      std::to_string(s.applied) + " in force, " +
                      std::to_string(ref.journalProblems.size()) + " pending or left out; " +
                      std::to_string(s.withdrawn) + " withdrawn.";
        }
        // Looks for a whole line equal to the text, wherever it stands, so the journal's line has
        // no fixed position here.
        const auto has = [&lines](const std::string& wanted) {
            return std::find(lines.begin(), lines.end(), wanted) != lines.end();
        };
        if (!lines[ref.overall.size() + 1].empty() || lines[ref.overall.size() + 2] != counts ||
            (s.records > 0) != has(journal)) {
            return "the summary is not \"" + Q(counts) + "\" and \"" + Q(journal) + "\"";
        }
        return {};
    }

    // The workbook quelmar-standings writes from the files and journals, read by openpyxl.
    QString XlsxFault(const Reference& ref) const {
        // The same file is used for every workbook of the run, so a later one replaces the
        // earlier.
        const QString book = m_dir.filePath("standings.xlsx");
        const Ran made = RunProgram(QUELMAR_STANDINGS,
                                    QStringList{"--format", "xlsx", "-o", book} + m_standingsArgs);
        // Both 0 and 1 count as a workbook made. RunProgram() leaves -1 when the program did not
        // start or end, and that is reported with its error text.
        if (made.status != 0 && made.status != 1) {
            return "quelmar-standings: " + QString::fromUtf8(made.err);
        }
        // Prints the sheet's rows as a JSON array of arrays, cell values only, so that an
        // independent reader decides what the workbook holds.
        const Ran read = RunProgram(
            "/usr/bin/python3",
            {"-c",
             "import json, sys, openpyxl\n"
             "book = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
             "print(json.dumps([list(r) for r in book['Standings'].iter_rows(values_only=True)]))",
             book});
        // Parsed without exceptions, so that output cut short by a Python error leads to the
        // message below, which carries what Python wrote on standard error.
        const nlohmann::json rows = nlohmann::json::parse(read.out.toStdString(), nullptr, false);
        if (read.status != 0 || !rows.is_array() || rows.size() != ref.overall.size() + 1) {
            return QString("%1 rows, expected %2 + 1: %3")
                .arg(rows.is_array() ? rows.size() : 0)
                .arg(ref.overall.size())
                .arg(QString::fromUtf8(read.err));
        }
        for (std::size_t i = 0; i < ref.overall.size(); ++i) {
            const nlohmann::json& r = rows[i + 1];
            const RefEntry& e = ref.entries[ref.overall[i].entry];
            const double value = ref.overall[i].value;
            // Cells are numbered from 0 as in the CSV. The value may differ by a tiny relative
            // amount, where the JSON must match exactly: for 250 the allowance is about 2.5e-10.
            // The 1 added keeps it above zero for a value of 0.
            const bool same = r.at(0).get<std::uint32_t>() == ref.overall[i].rank &&
                              r.at(1).get<std::string>() == Cp932ToUtf8(e.name) &&
                              std::abs(r.at(2).get<double>() - value) <= 1e-12 * (1 + value) &&
                              r.at(15).get<std::string>() == Where(e) &&
                              r.at(17).get<std::string>() == (e.corrected ? "yes" : "no") &&
                              r.at(18).get<std::string>() == (e.verified ? "yes" : "no");
            if (!same) {
                return QString("row %1 is %2, expected %3 at %4")
                    .arg(i)
                    .arg(Q(r.dump()), Q(Cp932ToUtf8(e.name)), Q(Where(e)));
            }
        }
        return {};
    }

    std::mt19937 m_random;
    standings::Options m_options;
    // Declared before the feed and the web program, so both are gone before the directory is
    // removed with its files.
    QTemporaryDir m_dir;
    std::vector<std::string> m_names; // UTF-8
    std::vector<int> m_songs;
    std::vector<std::string> m_paths;
    std::vector<std::string> m_baseNames;
    std::vector<std::vector<std::string>> m_ids; // each journal's record ids, as written
    QStringList m_standingsArgs;
    std::unique_ptr<ContestFeed> m_feed;
    // Each model refers to the feed, so this list stays below m_feed in order to be destroyed
    // first.
    std::vector<std::unique_ptr<BoardTableModel>> m_boards;
    std::unique_ptr<WebProgram> m_web;
    // The first wrong answer of the journal's writer, empty while there is none.
    QString m_failure;
};

} // namespace

class OutputsModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void agreeWithTheReference_data() {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<standings::Entries>("entries");
        QTest::addColumn<standings::Ties>("ties");
        using standings::Entries;
        using standings::Ties;
        QTest::newRow("seed 1, latest entry") << 1u << Entries::Latest << Ties::Competition;
        QTest::newRow("seed 2, best entry, dense ranks") << 2u << Entries::Best << Ties::Dense;
        QTest::newRow("seed 3, first entry") << 3u << Entries::First << Ties::Competition;
        QTest::newRow("seed 4, every entry, dense ranks") << 4u << Entries::All << Ties::Dense;
        // The policy changes with every extra seed and the ties with every fourth, so eight seeds
        // cover all eight combinations. Seed 105, for example, has i = 5 and gets Best with dense
        // ranks.
        const Entries policies[] = {Entries::Latest, Entries::Best, Entries::First, Entries::All};
        for (int i = 0; i < EnvCount("QUELMAR_MODEL_SEEDS", 0); ++i) {
            const unsigned seed = 100u + unsigned(i);
            QTest::addRow("seed %u", seed)
                << seed << policies[i % 4] << (i % 8 < 4 ? Ties::Competition : Ties::Dense);
        }
    }

    void agreeWithTheReference() {
        QFETCH(unsigned, seed);
        QFETCH(standings::Entries, entries);
        QFETCH(standings::Ties, ties);
        standings::Options options;
        options.entries = entries;
        options.ties = ties;
        Run run(seed, options);
        QVERIFY(run.Ready());
        // Begins with an entry of its own, so that a fault before any step still has something to
        // show.
        QStringList done{"the first reading"};
        const int steps = EnvCount("QUELMAR_MODEL_STEPS", 100);
        for (int step = 0;; ++step) {
            // The outputs are compared before the first step and after each one, so 100 steps make
            // 101 comparisons. The web document is read at 0, 10 and so on up to 100, the workbook
            // at 0, 50 and 100, and `last` adds both when the count is not a multiple.
            const bool last = step == steps;
            const QString fault =
                run.Fault(last || step % kWebEvery == 0, last || step % kXlsxEvery == 0);
            QVERIFY2(
                fault.isEmpty(),
                qPrintable(QString("seed %1, after step %2 of:\n  %3\n%4")
                               .arg(seed)
                               .arg(step)
                               .arg(done.mid(std::max<qsizetype>(0, done.size() - 8)).join("\n  "),
                                    fault)));
            if (last) {
                break;
            }
            // Numbered from 1, so that the last action listed has the number the next comparison
            // gives as its step.
            done << QString("%1. %2").arg(step + 1).arg(run.Step());
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    OutputsModelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "outputs_model_test.moc"
