// The live contest follows each file's journal beside it: records appended while it runs reach the
// contest at the next look and move the rows they change as a line does, but are no news; a
// journal that is not there is waited for without a problem; one cut or rewritten is read again;
// a record about a line that is not there yet waits for it, and one whose line was edited by hand
// is left out. On real files, the records written by AppendRecord as the desk writes them.
#include "follow/journal_append.h"
#include "follow/live_contest.h"

#include "logic/cp932.h"
#include "tests/common/sheet_lines.h"
#include "tests/follow/temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using quelmar::follow::LiveContest;
using quelmar::test::LineOf;
using quelmar::test::Play;
using standings::Action;
using standings::FileId;
using standings::Record;
using Part = LiveContest::Part;
using Compare = standings::FileFollower::Compare;

// A line of `name` with every slot at `percent` of the first three songs' maxima.
std::string Line(const std::string& name, int percent) {
    std::array<Play, 3> plays{};
    for (int k = 0; k < 3; ++k) {
        plays[static_cast<std::size_t>(k)] = {
            k, static_cast<std::uint32_t>(g_songTable[k].nMaxScore / 100 * percent)};
    }
    return LineOf(name, plays) + "\n";
}

void Write(const std::string& path, const std::string& bytes, std::ios::openmode mode) {
    std::ofstream out(path, std::ios::binary | mode);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What the live contest told of since the last Clear.
class Told : public LiveContest::Listener, public standings::Observer {
public:
    int news = 0;
    int journalRead = 0;
    int settled = 0;
    int rowMoves = 0; // rows inserted or removed one by one
    int resets = 0;   // boards ranked afresh
    void Clear() { news = journalRead = settled = rowMoves = resets = 0; }

private:
    void News(const std::vector<const standings::Entry*>& /*entries*/) override { ++news; }
    void JournalRead(FileId /*file*/) override { ++journalRead; }
    void Settled() override { ++settled; }
    void RowInserted(int board, std::size_t /*position*/) override {
        rowMoves += board == standings::Contest::kOverall ? 1 : 0;
    }
    void RowRemoved(int board, std::size_t /*position*/) override {
        rowMoves += board == standings::Contest::kOverall ? 1 : 0;
    }
    void Reset(int board) override { resets += board == standings::Contest::kOverall ? 1 : 0; }
};

class LiveJournal : public quelmar::test::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        file_ = Path("station1.txt");
        journal_ = Path("station1.journal");
    }
    void TearDown() override {
        if (live_) {
            live_->SetListener(nullptr);
            live_->SetObserver(nullptr);
        }
        live_.reset();
        TempFolderTest::TearDown();
    }

    void Start(const std::string& bytes) {
        Write(file_, bytes, std::ios::trunc);
        live_.emplace(std::vector<std::string>{file_}, standings::Options{});
        live_->SetListener(&told_);
        live_->SetObserver(&told_);
        live_->Start();
        told_.Clear();
    }

    // A record about line `line` of the file as it is on disk (or as `bytes` would be).
    Record About(Action action, std::uint32_t line, const std::string& bytes) const {
        Record r;
        r.action = action;
        r.file = "station1.txt";
        r.line = line;
        std::string text = bytes;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        r.hash = standings::HashText(standings::HashLine(text));
        r.reason = action == Action::Withdraw ? "left before the final" : "";
        r.who = "desk";
        return r;
    }

    std::string Append(Record r) const {
        EXPECT_EQ(standings::AppendRecord(journal_, r), "");
        return r.id;
    }

    // The names on the overall board, in rank order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        const standings::Contest& c = live_->Contest();
        for (std::size_t row = 0; row < c.RowCount(); ++row) {
            names.push_back(Cp932ToUtf8(c.RowAt(row).entry->Name()));
        }
        return names;
    }

    std::vector<std::uint32_t> ProblemLines() const {
        std::vector<std::uint32_t> lines;
        for (const standings::JournalProblem& p : live_->Contest().JournalProblems()) {
            lines.push_back(p.line);
        }
        return lines;
    }

    std::string file_;
    std::string journal_;
    Told told_;
    std::optional<LiveContest> live_;
};

using NameList = std::vector<std::string>;

// Corrections, a withdrawal and its undo appended as the desk writes them: each reaches the board
// at the next look, row by row, and none is news: the newest stays the line appended last.
TEST_F(LiveJournal, RecordsAppendedWhileFollowingMoveRowsAndAreNoNews) {
    const std::string ann = Line("Ann", 90);
    const std::string bob = Line("Bob", 70);
    Start(ann + bob);
    EXPECT_EQ(live_->JournalFollowers().at(0).Path(), journal_);
    EXPECT_EQ(live_->JournalFollowers()[0].GetState(), standings::FileFollower::State::Missing);
    EXPECT_TRUE(live_->Contest().JournalProblems().empty()); // no journal is no problem
    EXPECT_FALSE(live_->LookAll());

    Write(file_, Line("Cy", 50), std::ios::app);
    EXPECT_TRUE(live_->LookAll());
    ASSERT_TRUE(live_->Newest());
    const standings::Source cy = *live_->Newest();
    told_.Clear();

    Record score = About(Action::Correct, 2, bob);
    for (int k = 0; k < 3; ++k) {
        standings::SlotChange change;
        change.slot = k;
        change.score = g_songTable[k].nMaxScore;
        score.slotChanges.push_back(change);
    }
    Append(score);
    EXPECT_TRUE(live_->LookAll());
    EXPECT_EQ(Names(), (NameList{"Bob", "Ann", "Cy"}));
    EXPECT_TRUE(live_->Contest().RowAt(0).entry->Corrected());
    EXPECT_EQ(told_.news, 0);
    EXPECT_EQ(told_.journalRead, 1);
    EXPECT_GE(told_.settled, 1);
    EXPECT_GT(told_.rowMoves, 0);
    EXPECT_EQ(told_.resets, 0); // moved, not ranked afresh
    EXPECT_EQ(live_->Newest(), cy);
    EXPECT_EQ(live_->JournalFollowers()[0].GetState(), standings::FileFollower::State::Following);

    // A name corrected joins that name's entries: Ann's second entry supersedes her first.
    Record name = About(Action::Correct, 3, Line("Cy", 50));
    name.name = "Ann";
    Append(name);
    const std::string withdrawal = Append(About(Action::Withdraw, 2, bob));
    told_.Clear();
    EXPECT_TRUE(live_->LookAll());
    EXPECT_EQ(told_.journalRead, 1); // two records in one piece: one change
    EXPECT_EQ(Names(), (NameList{"Ann"}));
    ASSERT_EQ(live_->Contest().Superseded().size(), 1U);
    EXPECT_EQ(live_->Contest().Superseded()[0]->Where().line, 1U);
    ASSERT_EQ(live_->Contest().Withdrawn().size(), 1U);
    EXPECT_EQ(live_->Newest(), cy); // corrected, and the newest still

    Record undo;
    undo.action = Action::Undo;
    undo.undoes = withdrawal;
    undo.reason = "a mistake";
    Append(undo);
    EXPECT_TRUE(live_->LookAll());
    EXPECT_EQ(Names(), (NameList{"Bob", "Ann"}));
    EXPECT_EQ(told_.news, 0);
    EXPECT_FALSE(live_->LookAll());
}

// The result file and its journal are looked at apart when asked, as the board's drivers do
// (one inotify watch and one poll each), or one after the other.
TEST_F(LiveJournal, TheFileAndItsJournalAreLookedAtApart) {
    const std::string ann = Line("Ann", 90);
    Start(ann);
    Append(About(Action::Withdraw, 1, ann));
    Write(file_, Line("Bob", 70), std::ios::app);
    EXPECT_TRUE(live_->Look(0, Compare::IfChanged, Part::File));
    EXPECT_EQ(Names(), (NameList{"Ann", "Bob"}));
    EXPECT_FALSE(live_->Look(0, Compare::IfChanged, Part::File));
    EXPECT_TRUE(live_->Look(0, Compare::Later, Part::Journal));
    EXPECT_EQ(Names(), (NameList{"Bob"}));
    EXPECT_FALSE(live_->Look(0));
}

// A record may come before its line (the desk and a station at once): it waits, reported as
// pending, and applies once the line comes. One about a line edited by hand is left out.
TEST_F(LiveJournal, ARecordWaitsForItsLineAndLeavesAnEditedOneOut) {
    const std::string ann = Line("Ann", 90);
    const std::string bob = Line("Bob", 70);
    Start(ann);
    Append(About(Action::Withdraw, 2, bob));
    EXPECT_TRUE(live_->LookAll());
    EXPECT_EQ(ProblemLines(), std::vector<std::uint32_t>{1});
    Write(file_, bob, std::ios::app);
    EXPECT_TRUE(live_->LookAll());
    EXPECT_EQ(Names(), (NameList{"Ann"}));
    EXPECT_TRUE(live_->Contest().JournalProblems().empty());

    // Bob's name typed over by hand, in place: the file is read again, and the withdrawal, made
    // for other bytes, is left out.
    const std::size_t at = ann.size() + bob.find("Bob") + 1;
    {
        std::fstream out(file_, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(at)).put('u');
    }
    EXPECT_TRUE(live_->LookAll());
    EXPECT_EQ(Names(), (NameList{"Ann", "Bub"}));
    const std::vector<standings::JournalProblem> problems = live_->Contest().JournalProblems();
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_NE(problems[0].message.find("bytes changed"), std::string::npos) << problems[0].message;
}

// A journal cut or rewritten (by hand, or restored from a copy) is read again from its start:
// what it holds now is what applies, ranked once; a line of it too long to be a record is one
// problem, and the records after it read.
TEST_F(LiveJournal, AJournalCutOrRewrittenIsReadAgain) {
    const std::string ann = Line("Ann", 90);
    const std::string bob = Line("Bob", 70);
    Start(ann + bob);
    Append(About(Action::Verify, 1, ann));
    Append(About(Action::Withdraw, 2, bob));
    EXPECT_TRUE(live_->LookAll());
    EXPECT_EQ(Names(), (NameList{"Ann"}));
    told_.Clear();

    std::ifstream in(journal_, std::ios::binary);
    std::string first;
    std::getline(in, first);
    in.close();
    std::filesystem::resize_file(journal_, first.size() + 1); // the withdrawal cut off
    EXPECT_TRUE(live_->LookAll());
    EXPECT_EQ(Names(), (NameList{"Ann", "Bob"}));
    EXPECT_TRUE(live_->Contest().RowAt(0).entry->Verified());
    EXPECT_EQ(told_.news, 0);
    EXPECT_GE(told_.resets, 1); // ranked afresh, once the journal was read again

    Write(journal_, std::string(standings::kMaxRecordBytes + 10, 'x') + "\n", std::ios::trunc);
    Append(About(Action::Withdraw, 1, ann));
    EXPECT_TRUE(live_->LookAll());
    EXPECT_EQ(Names(), (NameList{"Bob"}));
    EXPECT_FALSE(live_->Contest().RowAt(0).entry->Verified());
    const std::vector<standings::JournalProblem> problems = live_->Contest().JournalProblems();
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_EQ(problems[0].line, 1U);
    EXPECT_NE(problems[0].message.find("bytes long"), std::string::npos) << problems[0].message;
}

} // namespace
