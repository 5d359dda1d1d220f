// The live contest against a plain reading of its files. Random sequences of what stations,
// editors and organisers do to two or three result files (appends of a line, of a few, of more
// than a batch and of part of a line, corrections in place, saves by rename, cuts, deletions and
// re-creations), each followed by a look: at one file, comparing or leaving the comparison for
// later, or at every file. After each step the contest ranks what a new standings::Contest ranks
// from the bytes the reference says were read, and the news, the newest, the restarts, the looks'
// answers and the observer's rows are what the rule of follow/live_contest.h says.
//
// A file that goes is renamed aside rather than deleted, and so is a file that another replaces:
// its inode stays taken, so a new file at the name is always another one to the follower, as the
// reference takes it.
//
// QUELMAR_MODEL_STEPS sets the steps per seed (default 150).
#include "follow/live_contest.h"

#include "logic/cp932.h"
#include "logic/song_table.h"
#include "tests/common/sheet_lines.h"
#include "tests/follow/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using quelmar::follow::LiveContest;
using quelmar::test::LineOf;
using quelmar::test::Play;
using standings::FileFollower;
using standings::FileId;
using standings::Source;
using Compare = FileFollower::Compare;

int Steps() {
    const char* text = std::getenv("QUELMAR_MODEL_STEPS"); // NOLINT(concurrency-mt-unsafe)
    return text != nullptr ? std::atoi(text) : 150;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t LineCount(const std::string& bytes) {
    return std::size_t(std::count(bytes.begin(), bytes.end(), '\n'));
}

// Where each whole line of `bytes` starts.
std::vector<std::size_t> LineStarts(const std::string& bytes) {
    std::vector<std::size_t> starts;
    for (std::size_t start = 0, lf; (lf = bytes.find('\n', start)) != std::string::npos;
         start = lf + 1) {
        starts.push_back(start);
    }
    return starts;
}

// What the live contest told of, in one step.
class Told : public LiveContest::Listener, public standings::Observer {
public:
    explicit Told(const LiveContest& live) : live_(live) {}

    std::vector<Source> news;
    std::vector<FileId> restarted;
    std::vector<bool> newestWent;
    std::vector<std::pair<FileId, bool>> checked;
    int newestCame = 0;
    bool afreshUnsettled = false; // ranked afresh, and not settled since
    std::string fault;

    void Clear() {
        news.clear();
        restarted.clear();
        newestWent.clear();
        checked.clear();
        newestCame = 0;
    }

    // The rows the observer's signals tell of, against the contest's.
    std::string RowsFault() const {
        const standings::Contest& contest = live_.Contest();
        for (const auto& [board, rows] : rows_) {
            if (rows != contest.RowCount(board)) {
                return "board " + std::to_string(board) + ": the observer was told of " +
                       std::to_string(rows) + " rows, it has " +
                       std::to_string(contest.RowCount(board));
            }
        }
        return fault;
    }
    void Watch(int board) { rows_.emplace_back(board, live_.Contest().RowCount(board)); }

private:
    // LiveContest::Listener
    void AboutToRankAfresh() override { afreshUnsettled = true; }
    void News(const std::vector<const standings::Entry*>& entries) override {
        if (entries.empty()) {
            fault = "news of no entry";
        }
        for (const standings::Entry* entry : entries) {
            news.push_back(entry->Where());
        }
    }
    void Settled() override { afreshUnsettled = false; }
    void NewestCame() override {
        ++newestCame;
        if (!live_.Newest() || news.empty() || !(*live_.Newest() == news.back())) {
            fault = "the newest came, and is not the last of the news";
        }
    }
    void Restarted(FileId file, bool went) override {
        restarted.push_back(file);
        newestWent.push_back(went);
    }
    void Checked(FileId file, bool fed) override { checked.emplace_back(file, fed); }

    // standings::Observer
    std::size_t* Rows(int board) {
        for (auto& [b, rows] : rows_) {
            if (b == board) {
                return &rows;
            }
        }
        return nullptr;
    }
    void RowInserted(int board, std::size_t /*position*/) override {
        if (std::size_t* rows = Rows(board)) {
            ++*rows;
        }
    }
    void RowRemoved(int board, std::size_t /*position*/) override {
        if (std::size_t* rows = Rows(board)) {
            --*rows;
        }
    }
    void Reset(int board) override {
        if (std::size_t* rows = Rows(board)) {
            *rows = live_.Contest().RowCount(board);
        }
    }

    const LiveContest& live_;
    std::vector<std::pair<int, std::size_t>> rows_;
};

// One station's file, and what its follower should hold.
struct Station {
    std::string path;
    bool there = false;
    std::string rest; // what finishes a line appended in part
    int identity = 0; // another number whenever another file takes the name
    // The follower, as the reference has it:
    bool seen = false;    // it found the file once
    int comparedAt = 0;   // the identity at the last look that compared
    std::string consumed; // the bytes it read, through the last line feed
};

// What a look at one station should do.
struct Expected {
    bool restarted = false;
    std::uint32_t firstNew = 0; // the lines it reads: [firstNew, lastNew]
    std::uint32_t lastNew = 0;
    bool Fed() const { return lastNew >= firstNew && lastNew > 0; }
};

class Sequence {
public:
    Sequence(unsigned seed, standings::Options options, const std::filesystem::path& dir)
        : random_(seed), options_(options), dir_(dir) {
        for (std::size_t i = 0; i < 12 + Pick(20); ++i) {
            const std::string number = std::to_string(10 + i);
            names_.push_back(i % 3 == 0 ? Utf8ToCp932("選手" + number) : "Player" + number);
        }
        std::vector<int> all(SONG_COUNT);
        std::iota(all.begin(), all.end(), 0);
        std::shuffle(all.begin(), all.end(), random_);
        songs_.assign(all.begin(), all.begin() + 5); // few: crowded song boards

        std::vector<std::string> paths;
        for (std::size_t i = 0, n = 2 + Pick(2); i < n; ++i) {
            Station station;
            station.path = (dir_ / ("station" + std::to_string(i + 1) + ".txt")).string();
            if (Pick(4) != 0) {
                std::string bytes;
                for (std::size_t lines = Pick(12); lines > 0; --lines) {
                    bytes += SomeLine();
                }
                Write(station.path, bytes, std::ios::app);
                station.there = true;
                station.identity = ++identities_;
            }
            paths.push_back(station.path);
            stations_.push_back(std::move(station));
        }
        live_.emplace(paths, options_);
        told_.emplace(*live_);
        told_->Watch(standings::Contest::kOverall);
        told_->Watch(songs_[0]);
        live_->SetListener(&*told_);
        live_->SetObserver(&*told_);
        live_->Start();
        std::vector<FileId> looked;
        std::vector<Expected> expected;
        for (Station& station : stations_) {
            looked.push_back(FileId(looked.size()));
            expected.push_back(LookAs(station, Compare::IfChanged));
        }
        fault_ = Check(looked, expected, std::nullopt); // the first reading: no news
        started_ = true;
    }
    ~Sequence() {
        live_->SetObserver(nullptr);
        live_->SetListener(nullptr);
    }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    // Does one or two things to the files, then looks; says what. Not after a fault.
    std::string Step() {
        told_->Clear();
        std::string what = Act();
        if (Pick(6) == 0) {
            what += "; " + Act();
        }
        std::vector<FileId> looked;
        std::vector<Expected> expected;
        bool changed = false;
        const std::size_t how = Pick(5);
        if (how <= 1) {
            looked.resize(stations_.size());
            std::iota(looked.begin(), looked.end(), FileId{0});
            what += "; look at every file";
            for (Station& station : stations_) {
                expected.push_back(LookAs(station, Compare::IfChanged));
            }
            changed = live_->LookAll();
        } else {
            const auto file = FileId(Pick(stations_.size()));
            const Compare compare = how == 4 ? Compare::Later : Compare::IfChanged;
            looked.push_back(file);
            what += "; look at station" + std::to_string(file + 1) +
                    (compare == Compare::Later ? ", comparing later" : "");
            expected.push_back(LookAs(stations_[file], compare));
            changed = live_->Look(file, compare);
        }
        fault_ = Check(looked, expected, changed);
        return what;
    }

    const std::string& Fault() const { return fault_; }

private:
    std::size_t Pick(std::size_t n) { return std::size_t(random_() % n); }

    static void Write(const std::string& path, const std::string& bytes, std::ios::openmode mode) {
        std::ofstream out(path, std::ios::binary | mode);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

    // Out of the way, under a name of its own: its inode stays taken.
    void PutAside(Station& station) {
        std::filesystem::rename(station.path, dir_ / ("gone" + std::to_string(++gone_)));
        station.there = false;
    }

    std::string GoodLine() {
        std::array<Play, 3> plays{};
        for (Play& play : plays) {
            play.song = songs_[Pick(songs_.size())];
            const std::uint32_t max = g_songTable[play.song].nMaxScore;
            play.score =
                Pick(3) == 0 ? max / 10 * 9 + std::uint32_t(Pick(4)) : std::uint32_t(Pick(max + 1));
        }
        return LineOf(names_[Pick(names_.size())], plays) + '\n';
    }

    // Mostly good lines; some that do not read, some with two entries run together.
    std::string SomeLine() {
        switch (Pick(16)) {
        case 0:
            return "\n";
        case 1:
            return "not a result line\n";
        case 2: {
            std::string line = GoodLine();
            line.pop_back();
            return line + GoodLine();
        }
        default:
            return GoodLine();
        }
    }

    // Does one thing to one station's file; says what.
    std::string Act() {
        const auto index = Pick(stations_.size());
        Station& station = stations_[index];
        const std::string file = "station" + std::to_string(index + 1) + ": ";
        std::size_t roll = Pick(20);
        if (!station.rest.empty() && roll < 9) {
            roll = 19; // its line is finished before anything else is written
        }
        if (!station.there && roll >= 9) {
            roll = Pick(9); // written again before it is changed
        }
        const auto append = [&](const std::string& bytes) {
            if (!station.there) {
                station.there = true;
                station.identity = ++identities_;
            }
            Write(station.path, bytes, std::ios::app);
        };
        const std::string bytes = station.there ? Slurp(station.path) : std::string();
        const std::vector<std::size_t> starts = LineStarts(bytes);
        const std::size_t whole = starts.empty() ? 0 : bytes.rfind('\n') + 1;
        if (roll <= 4) {
            append(SomeLine());
            return file + "append a line";
        }
        if (roll <= 6) {
            const std::size_t count = roll == 5 ? 65 + Pick(40) : 2 + Pick(4);
            std::string text;
            for (std::size_t i = 0; i < count; ++i) {
                text += SomeLine();
            }
            append(text);
            return file + "append " + std::to_string(count) + " lines at once";
        }
        if (roll <= 8) {
            const std::string line = GoodLine();
            const std::size_t part = 1 + Pick(line.size() - 1);
            append(line.substr(0, part));
            station.rest = line.substr(part);
            return file + "append part of a line";
        }
        if (roll <= 11) {
            if (bytes.find_first_not_of('\n') >= whole) {
                return file + "nothing to correct";
            }
            // One byte of a whole line, the line feeds kept.
            std::size_t at = Pick(whole);
            while (bytes[at] == '\n') {
                at = (at + 1) % whole;
            }
            const char now = bytes[at] >= '0' && bytes[at] <= '8' ? char(bytes[at] + 1)
                             : bytes[at] == 'x'                   ? 'y'
                                                                  : 'x';
            std::fstream out(station.path, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(std::streamoff(at)).put(now);
            return file + "correct byte " + std::to_string(at) + " in place";
        }
        if (roll <= 14) {
            // As an editor saves: a new file renamed over the old one.
            std::string text = bytes.substr(0, whole);
            std::string how = "unchanged";
            if (roll == 13 && !starts.empty()) {
                const std::size_t line = Pick(starts.size());
                const std::size_t end = text.find('\n', starts[line]) + 1;
                text.erase(starts[line], end - starts[line]);
                how = "line " + std::to_string(line + 1) + " removed";
            } else if (roll == 14) {
                text += GoodLine();
                how = "a line added";
            }
            text += bytes.substr(whole);
            Write(station.path + ".new", text, std::ios::trunc);
            PutAside(station);
            std::filesystem::rename(station.path + ".new", station.path);
            station.there = true;
            station.identity = ++identities_;
            return file + "save by rename, " + how;
        }
        if (roll <= 16) {
            const std::size_t size =
                roll == 15 && !starts.empty() ? starts[Pick(starts.size())] : 0;
            std::filesystem::resize_file(station.path, size);
            station.rest.clear();
            return file + "cut to " + std::to_string(size) + " bytes";
        }
        if (roll <= 18) {
            PutAside(station);
            station.rest.clear();
            return file + "delete";
        }
        std::string text = std::exchange(station.rest, {});
        if (text.empty()) {
            text = SomeLine();
        }
        for (std::size_t n = Pick(3); n > 0; --n) {
            text += SomeLine();
        }
        append(text);
        return file + "finish the line";
    }

    // What a look at the station does to what its follower holds, by the follower's rules: a
    // file that another took the place of, or that is shorter than what was read, is read
    // again from its start; so is one whose bytes read changed, when the look compares.
    Expected LookAs(Station& station, Compare compare) {
        Expected expected;
        if (!station.there) {
            return expected; // missing: what was read stays
        }
        const std::string bytes = Slurp(station.path);
        bool compared = true;
        if (station.seen && !station.consumed.empty()) {
            // Another file, or shorter than what was read: seen at any look.
            const bool replaced =
                station.identity != station.comparedAt || bytes.size() < station.consumed.size();
            if (!replaced && compare == Compare::Later) {
                compared = false;
            } else {
                expected.restarted =
                    replaced || bytes.compare(0, station.consumed.size(), station.consumed) != 0;
            }
        }
        if (compared || !station.seen) {
            station.seen = true;
            station.comparedAt = station.identity;
        }
        if (expected.restarted) {
            station.consumed.clear();
        }
        expected.firstNew = std::uint32_t(LineCount(station.consumed) + 1);
        const std::size_t lf = bytes.rfind('\n');
        if (lf != std::string::npos && lf + 1 > station.consumed.size()) {
            station.consumed +=
                bytes.substr(station.consumed.size(), lf + 1 - station.consumed.size());
        }
        expected.lastNew = std::uint32_t(LineCount(station.consumed));
        return expected;
    }

    // Empty when the live contest did what the reference says; `changed` is what the look
    // answered (none for the first reading).
    std::string Check(const std::vector<FileId>& looked, const std::vector<Expected>& expected,
                      std::optional<bool> changed) {
        standings::Contest fresh(options_);
        for (const Station& station : stations_) {
            std::uint32_t next = 1;
            fresh.FeedText(fresh.AddFile(station.path), station.consumed, next);
        }
        const standings::Contest& contest = live_->Contest();
        for (const int board : {standings::Contest::kOverall, songs_[0], songs_[1]}) {
            if (contest.RowCount(board) != fresh.RowCount(board)) {
                return "board " + std::to_string(board) + ": " +
                       std::to_string(contest.RowCount(board)) + " rows, expected " +
                       std::to_string(fresh.RowCount(board));
            }
            for (std::size_t r = 0; r < fresh.RowCount(board); ++r) {
                const standings::Row has = contest.RowAt(r, board);
                const standings::Row wants = fresh.RowAt(r, board);
                if (!(has.entry->Where() == wants.entry->Where()) || has.rank != wants.rank ||
                    has.slot != wants.slot || has.valueText != wants.valueText) {
                    return "board " + std::to_string(board) + ": row " + std::to_string(r) +
                           " is " + contest.Where(has.entry->Where()) + ", expected " +
                           fresh.Where(wants.entry->Where());
                }
            }
        }
        const standings::Summary has = contest.GetSummary();
        const standings::Summary wants = fresh.GetSummary();
        if (std::tie(has.lines, has.read, has.warned, has.skipped, has.entries, has.superseded) !=
            std::tie(wants.lines, wants.read, wants.warned, wants.skipped, wants.entries,
                     wants.superseded)) {
            return "the counts differ from the files'";
        }

        // Every entry the files read gave, in source order, for the news.
        std::vector<Source> entries;
        for (std::size_t r = 0; r < fresh.RowCount(); ++r) {
            entries.push_back(fresh.RowAt(r).entry->Where());
        }
        for (const standings::Entry* entry : fresh.Superseded()) {
            entries.push_back(entry->Where());
        }
        std::sort(entries.begin(), entries.end());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());

        std::vector<Source> news;
        std::vector<FileId> restarted;
        std::vector<bool> newestWent;
        std::vector<std::pair<FileId, bool>> checked;
        int newestCame = 0;
        bool anyChange = false;
        for (std::size_t i = 0; i < looked.size(); ++i) {
            const FileId file = looked[i];
            const Expected& e = expected[i];
            if (e.restarted) {
                restarted.push_back(file);
                newestWent.push_back(newest_ && newest_->file == file);
                if (newestWent.back()) {
                    newest_.reset();
                }
            }
            checked.emplace_back(file, e.Fed());
            anyChange = anyChange || e.restarted || e.Fed();
            if (!started_ || e.restarted || !e.Fed()) {
                continue; // the first reading, and a file read again, bring no news
            }
            const std::size_t before = news.size();
            for (const Source& s : entries) {
                if (s.file == file && s.line >= e.firstNew && s.line <= e.lastNew) {
                    news.push_back(s);
                }
            }
            if (news.size() > before) {
                newest_ = news.back();
                ++newestCame;
            }
        }
        const auto where = [&fresh](const std::vector<Source>& list) {
            std::string text;
            for (std::size_t i = 0; i < list.size() && i < 10; ++i) {
                text += " " + std::filesystem::path(fresh.Where(list[i])).filename().string();
            }
            text += list.size() > 10 ? " and " + std::to_string(list.size() - 10) + " more" : "";
            return text.empty() ? std::string(" none") : text;
        };
        if (told_->news != news) {
            return "news:" + where(told_->news) + "; expected" + where(news);
        }
        if (live_->Newest() != newest_) {
            return "the newest is " + (live_->Newest() ? fresh.Where(*live_->Newest()) : "none") +
                   ", expected " + (newest_ ? fresh.Where(*newest_) : "none");
        }
        if (told_->newestCame != newestCame) {
            return "told of the newest " + std::to_string(told_->newestCame) + " times, expected " +
                   std::to_string(newestCame);
        }
        if (told_->restarted != restarted || told_->newestWent != newestWent) {
            return "the restarts told differ from the files'";
        }
        if (told_->checked != checked) {
            return "the looks told of differ from the looks made";
        }
        if (changed && *changed != anyChange) {
            return std::string("the look answered ") + (*changed ? "a change" : "none");
        }
        if (told_->afreshUnsettled) {
            return "ranked afresh, and never settled";
        }
        return told_->RowsFault();
    }

    std::mt19937 random_;
    standings::Options options_;
    std::filesystem::path dir_;
    std::vector<std::string> names_; // code page 932
    std::vector<int> songs_;
    std::vector<Station> stations_;
    int identities_ = 0;
    int gone_ = 0;
    std::optional<LiveContest> live_;
    std::optional<Told> told_;
    bool started_ = false;
    std::optional<Source> newest_;
    std::string fault_;
};

struct Seed {
    unsigned seed;
    standings::Entries entries;
    standings::Ties ties;
};

class LiveContestModel : public quelmar::test::TempFolderTest,
                         public ::testing::WithParamInterface<Seed> {};

TEST_P(LiveContestModel, FollowsTheFilesByTheRule) {
    standings::Options options;
    options.entries = GetParam().entries;
    options.ties = GetParam().ties;
    Sequence run(GetParam().seed, options, Folder());
    std::vector<std::string> done{"the first reading"};
    for (int step = 0, steps = Steps(); step <= steps; ++step) {
        if (step > 0) {
            done.push_back(std::to_string(step) + ". " + run.Step());
        }
        if (!run.Fault().empty()) {
            std::string trace;
            for (std::size_t i = done.size() > 8 ? done.size() - 8 : 0; i < done.size(); ++i) {
                trace += "\n  " + done[i];
            }
            FAIL() << "seed " << GetParam().seed << ", after:" << trace << "\n" << run.Fault();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, LiveContestModel,
    ::testing::Values(Seed{1, standings::Entries::Latest, standings::Ties::Competition},
                      Seed{2, standings::Entries::Best, standings::Ties::Dense},
                      Seed{3, standings::Entries::First, standings::Ties::Competition},
                      Seed{4, standings::Entries::All, standings::Ties::Dense},
                      Seed{5, standings::Entries::Latest, standings::Ties::Dense}));

} // namespace
