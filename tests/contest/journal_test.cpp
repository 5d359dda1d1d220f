// The journal's records as text (journal.h) and what the contest makes of them: the sheet's own
// values after a correction, a record held to its line's bytes, undo, withdrawal and checks.

#include "contest/contest.h"
#include "contest/journal.h"
#include "logic/cp932.h"
#include "tests/common/sheet_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quelmar::test::LineOf;
using quelmar::test::Play;
using standings::Action;
using standings::Contest;
using standings::Record;
using standings::RecordStatus;

// The extension starts at the last dot of the base name, so the dot in the folder a.b is left
// alone and a leading dot, as in .results, starts no extension. A bare trailing dot counts as an
// empty extension. A name already ending in .journal gets a second one, so a result file's path
// and its journal's path differ.
TEST(JournalPath, TheLastExtensionBecomesJournal) {
    const std::pair<const char*, const char*> cases[] = {
        {"station1.txt", "station1.journal"},
        {"dir/station1.txt", "dir/station1.journal"},
        {"a.b/results", "a.b/results.journal"},
        {"C:\\contest\\s.2026.txt", "C:\\contest\\s.2026.journal"},
        {".results", ".results.journal"},
        {"x.journal", "x.journal.journal"},
        {"results.", "results.journal"},
    };
    for (const auto& [result, journal] : cases) {
        EXPECT_EQ(standings::JournalPathFor(result), journal) << result;
    }
    // Slash and backslash both separate folders, even mixed in one path.
    EXPECT_EQ(standings::BaseName("C:\\a/b\\c.txt"), "c.txt");
}

// These are the published digests of "abc" and of no bytes at all. They show that HashLine adds
// nothing to the bytes it is given, such as a line end, and that HashText writes 64 lowercase hex
// digits.
TEST(JournalHash, IsSha256OfTheBytes) {
    EXPECT_EQ(standings::HashText(standings::HashLine("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(standings::HashText(standings::HashLine("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

const std::string kHash(64, 'a');

// Fills what a correction may carry with values that are awkward to write: a time with a fraction
// and an offset, a name outside ASCII, and a slot without a song.
Record Correction() {
    Record r;
    r.id = "c1";
    r.time = "2026-03-14T15:09:26.5+09:00";
    r.action = Action::Correct;
    r.file = "station1.txt";
    r.line = 12;
    r.hash = kHash;
    r.name = "山田 花子";
    // Slots count from 0 here and from 1 in the text: the first change is written as slot 2 and
    // the second as slot 3. A change without a song writes no "song" key, while its score of 0 is
    // still written.
    r.slotChanges = {{1, 14, 91000}, {2, std::nullopt, 0}};
    // The quotes and the line feed must come out escaped, or the record would no longer be a
    // single line of JSON.
    r.reason = "typed \"19000\"\nat first";
    r.who = "Sato";
    return r;
}

TEST(JournalRecord, EveryActionReadsBackAsWritten) {
    // Element 0 stays a correction and the others become the remaining four actions. They keep the
    // correction's slot changes, so the formatter has to leave out what their action does not
    // take.
    std::vector<Record> records(5, Correction());
    records[1].action = Action::Withdraw;
    records[2].action = Action::Reinstate;
    // A reinstatement is accepted without a reason, unlike a withdrawal, which is refused further
    // down when its reason is blank.
    records[2].reason.clear();
    records[3].action = Action::Verify;
    records[3].part = 2;
    records[4].action = Action::Undo;
    records[4].undoes = "c0";
    for (Record& r : records) {
        SCOPED_TRACE(std::string(standings::ActionWord(r.action)));
        const std::string line = standings::FormatRecord(r);
        ASSERT_EQ(line.back(), '\n');
        ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line";
        EXPECT_EQ(standings::RecordProblem(r), "");
        Record back;
        std::string why;
        ASSERT_TRUE(standings::ParseRecord(line.substr(0, line.size() - 1), back, why)) << why;
        // The texts are compared, not the structs: fields the action does not take were left
        // unwritten, so they cannot come back from the line.
        EXPECT_EQ(standings::FormatRecord(back), line);
        // What an action does not take is not written.
        EXPECT_EQ(line.find("\"slots\"") != std::string::npos, r.action == Action::Correct);
        EXPECT_EQ(line.find("\"file\"") != std::string::npos, r.action != Action::Undo);
    }
    // Pins the exact bytes: key order, no spaces between tokens, the name as plain UTF-8 and the
    // escapes in the reason.
    EXPECT_EQ(standings::FormatRecord(records[0]),
              "{\"id\":\"c1\",\"time\":\"2026-03-14T15:09:26.5+09:00\",\"action\":\"correct\","
              "\"file\":\"station1.txt\",\"line\":12,\"hash\":\"" +
                  kHash +
                  "\",\"name\":\"山田 花子\",\"slots\":[{\"slot\":2,\"song\":14,\"score\":91000},"
                  "{\"slot\":3,\"score\":0}],\"reason\":\"typed \\\"19000\\\"\\nat first\","
                  "\"who\":\"Sato\"}\n");
}

// The edited cases start from one good line and change a single thing, so the expected message has
// one cause. Only a telling part of the message is matched, which leaves the rest of its wording
// free.
TEST(JournalRecord, WhatIsNoRecordSaysWhy) {
    const std::string good = standings::FormatRecord(Correction());
    // Replaces the first match. If the pattern is missing, the expectation fails and replace then
    // throws std::out_of_range, so an edit that changed nothing cannot pass unnoticed.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string line = good.substr(0, good.size() - 1);
        const std::size_t at = line.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return line.replace(at, from.size(), to);
    };
    // Several cases sit just past a limit: a hash of 63 digits, slot 4 of 3, a score of
    // 4294967296, which is 2^32 and one too many for 32 bits, and a name of 86 + 85 + 85 = 256
    // bytes. Turning slot 3 into slot 2 repeats the slot already named by the first change.
    // Changing just the action leaves behind keys that the new action refuses.
    const std::pair<std::string, std::string> cases[] = {
        {"", "not a JSON object"},
        {"[1]", "not a JSON object"},
        {good.substr(0, 40), "not a JSON object"},
        {with("\"who\"", "\"whom\""), "takes no \"whom\""},
        {with("\"correct\"", "\"fix\""), "\"action\" is not"},
        {with("\"id\":\"c1\",", ""), "no \"id\""},
        {with("\"c1\"", "\"c 1\""), "\"id\" is not"},
        {with("+09:00", ""), "\"time\""},
        {with("2026-03-14", "2026-13-14"), "\"time\""},
        {with("\"line\":12", "\"line\":0"), "\"line\" is not a whole number"},
        {with("\"line\":12", "\"line\":\"12\""), "\"line\" is not a whole number"},
        {with("\"station1.txt\"", "\"a/station1.txt\""), "without its folder"},
        {with(kHash, kHash.substr(1)), "\"hash\""},
        {with(kHash, std::string(64, 'A')), "\"hash\""},
        {with("\"slot\":2", "\"slot\":4"), "\"slot\" is not a whole number from 1 to 3"},
        {with("\"slot\":3", "\"slot\":2"), "slot 2 is named twice"},
        {with("\"song\":14", "\"song\":62"), "\"song\""},
        {with("\"score\":0", "\"score\":4294967296"), "\"score\""},
        {with(",\"score\":0", ""), "a slot needs"},
        {with("山田 花子", "山田\\t花子"), "control character"},
        {with("山田 花子", "\xF0\x9F\x98\x80"), "code page 932"},
        {with("山田 花子", std::string(86, 'x') + std::string(85, 'y') + std::string(85, 'z')),
         "255 bytes"},
        {with("\"correct\"", "\"undo\""), "takes no \"file\""},
        {with("\"correct\"", "\"verify\""), "takes no \"name\""},
    };
    for (const auto& [line, why] : cases) {
        SCOPED_TRACE(line);
        Record r;
        std::string got;
        EXPECT_FALSE(standings::ParseRecord(line, r, got));
        EXPECT_NE(got.find(why), std::string::npos) << got;
    }
    Record withdrawal = Correction();
    withdrawal.action = Action::Withdraw;
    // Blanks and tabs alone count as no reason.
    withdrawal.reason = " \t";
    EXPECT_EQ(standings::RecordProblem(withdrawal), "a withdrawal needs a reason");
    // 255 bytes of code page 932, where a full-width character takes two, are the sheet's limit.
    std::string wide;
    // 127 characters make 254 bytes in code page 932, so one "x" reaches 255 and passes, and "xy"
    // makes 256 and is refused. In UTF-8 the same 127 take 381 bytes, so a limit measured there
    // would refuse both.
    for (int i = 0; i < 127; ++i) {
        wide += "花";
    }
    EXPECT_EQ(standings::NameProblem(wide + "x"), "");
    EXPECT_NE(standings::NameProblem(wide + "xy"), "");
    // These two bytes are U+0085, a control character above the ASCII range.
    EXPECT_NE(standings::NameProblem("\xC2\x85"), "");
}

// ---- The contest

const std::string kLine = LineOf("Hanako", {Play{0, 30000}, Play{1, 40000}, Play{2, 50000}});
// Has another name than kLine, so the two lines give two rows.
const std::string kOther = LineOf("Taro", {Play{3, 100}, Play{4, 200}, Play{5, 300}});

std::string Hash(const std::string& line) {
    return standings::HashText(standings::HashLine(line));
}

// The hash comes from the bytes passed in, whatever the contest's file holds at that line; a test
// makes a record stale by feeding other bytes there. The reason is filled in so that a withdrawal
// is accepted too.
Record About(Action action, std::string id, std::uint32_t line, const std::string& bytes) {
    Record r;
    r.id = std::move(id);
    r.time = "2026-03-14T15:09:26+09:00";
    r.action = action;
    r.file = "s.txt";
    r.line = line;
    r.hash = Hash(bytes);
    r.reason = "reason";
    return r;
}

// An undo names its target by id alone and carries no file, line or hash.
Record Undo(std::string id, std::string of) {
    Record r;
    r.id = std::move(id);
    r.time = "2026-03-14T15:09:26+09:00";
    r.action = Action::Undo;
    r.undoes = std::move(of);
    return r;
}

std::string Text(const std::vector<Record>& records) {
    std::string text;
    for (const Record& r : records) {
        text += standings::FormatRecord(r);
    }
    return text;
}

// Numbers the new lines on from the records already held, which is right as long as the journal
// has one line for each record. A blank line takes a number without becoming a record, so a test
// with one calls FeedJournalText itself.
void FeedJournal(Contest& c, standings::FileId f, const std::vector<Record>& records) {
    std::uint32_t next = static_cast<std::uint32_t>(c.JournalRecords(f).size() + 1);
    c.FeedJournalText(f, Text(records), next, true);
}

// The expected values come from a second contest that reads a line already holding the corrected
// plays. Total, maximum and percentages must therefore be worked out again from the correction,
// whichever of journal and line arrives first.
TEST(JournalContest, ACorrectionGivesTheSheetsOwnValuesBeforeOrAfterItsLine) {
    // What the sheet writes for the corrected values, read as a line of its own.
    const std::string corrected =
        LineOf("Hanako", {Play{0, 30000}, Play{7, 123457}, Play{2, 50000}});
    Contest sheet;
    sheet.Feed(sheet.AddFile("sheet.txt"), 1, corrected);
    const standings::Entry& want = *sheet.RowAt(0).entry;

    Record r = About(Action::Correct, "c1", 1, kLine);
    r.slotChanges = {{1, 7, 123457}};
    for (const bool journalFirst : {true, false}) {
        SCOPED_TRACE(journalFirst ? "journal first" : "line first");
        Contest c;
        // The record names s.txt without a folder, so it has to be matched against the base name
        // of this path.
        const standings::FileId f = c.AddFile("dir/s.txt");
        if (journalFirst) {
            FeedJournal(c, f, {r});
        }
        c.Feed(f, 1, kLine + "\r"); // the hash is of the line without its line end
        if (!journalFirst) {
            FeedJournal(c, f, {r});
        }
        ASSERT_EQ(c.RowCount(), 1U);
        const standings::Entry& got = *c.RowAt(0).entry;
        EXPECT_EQ(got.Total(), want.Total());
        EXPECT_EQ(got.TotalText(), want.TotalText());
        EXPECT_EQ(c.RowAt(0).valueText, want.TotalText());
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(got.Song(k), want.Song(k));
            EXPECT_EQ(got.Score(k), want.Score(k));
            EXPECT_EQ(got.Max(k), want.Max(k));
            EXPECT_EQ(got.Percent(k), want.Percent(k));
            EXPECT_EQ(got.PercentText(k), want.PercentText(k));
        }
        EXPECT_TRUE(got.Corrected());
        EXPECT_TRUE(got.Checks());
        // The correction does not overwrite what the line said: slot 1 now scores 123457, yet
        // AsRead still gives the 40000 that was read.
        EXPECT_EQ(c.AsRead(got).Score(1), 40000U);
        EXPECT_EQ(c.RecordsOf(got).size(), 1U);
        EXPECT_TRUE(c.JournalProblems().empty());
        EXPECT_EQ(c.GetSummary().applied, 1U);
    }
}

TEST(JournalContest, ACorrectedNameJoinsThatNamesEntries) {
    Contest c; // the latest entry of a name stands
    const standings::FileId f = c.AddFile("s.txt");
    const std::string misspelt = LineOf("Hanak", {Play{0, 1}, Play{1, 1}, Play{2, 1}});
    c.Feed(f, 1, kLine);
    c.Feed(f, 2, misspelt);
    ASSERT_EQ(c.RowCount(), 2U);
    Record r = About(Action::Correct, "n1", 2, misspelt);
    r.name = "Hanako";
    FeedJournal(c, f, {r});
    ASSERT_EQ(c.RowCount(), 1U);
    EXPECT_EQ(c.RowAt(0).entry->Where().line, 2U);
    EXPECT_EQ(c.RowAt(0).entry->Name(), "Hanako");
    ASSERT_EQ(c.Superseded().size(), 1U);
    EXPECT_EQ(c.Superseded()[0]->Where().line, 1U);
    // Taken back, the misspelt name stands on its own again.
    FeedJournal(c, f, {Undo("u1", "n1")});
    EXPECT_EQ(c.RowCount(), 2U);
    EXPECT_TRUE(c.Superseded().empty());
}

// The steps build on one another in a single contest, so the state after each is the outcome of
// all records fed so far, taken together with their undoes.
TEST(JournalContest, WithdrawReinstateVerifyAndUndoOfAnUndo) {
    Contest c;
    const standings::FileId f = c.AddFile("s.txt");
    c.Feed(f, 1, kLine);
    c.Feed(f, 2, kOther);
    const auto state = [&] {
        // The place is file, line counted from 1 and entry within the line counted from 0. The
        // entry is found while withdrawn too, when it has no row.
        const standings::Entry* e = c.EntryAt({f, 1, 0});
        std::string s = e->Withdrawn() ? "withdrawn" : "standing";
        s += e->Verified() ? ", verified" : "";
        s += e->Corrected() ? ", corrected" : "";
        return s + ", " + std::to_string(c.RowCount()) + " rows";
    };
    Record fix = About(Action::Correct, "c", 1, kLine);
    fix.slotChanges = {{0, std::nullopt, 1}};
    // Withdrawal, check and correction are separate marks, so a withdrawn entry can be verified.
    // Undoing r puts w back in force, and undoing u1 brings r back. Undoing c removes the
    // correction, while the entry stays verified.
    const std::pair<Record, const char*> steps[] = {
        {About(Action::Withdraw, "w", 1, kLine), "withdrawn, 1 rows"},
        {About(Action::Verify, "v", 1, kLine), "withdrawn, verified, 1 rows"},
        {About(Action::Reinstate, "r", 1, kLine), "standing, verified, 2 rows"},
        {fix, "standing, corrected, 2 rows"}, // a check covers the values as they were
        {About(Action::Verify, "v2", 1, kLine), "standing, verified, corrected, 2 rows"},
        {Undo("u1", "r"), "withdrawn, verified, corrected, 1 rows"},
        {Undo("u2", "u1"), "standing, verified, corrected, 2 rows"},
        {Undo("u3", "c"), "standing, verified, 2 rows"},
    };
    for (const auto& [record, want] : steps) {
        FeedJournal(c, f, {record});
        EXPECT_EQ(state(), want) << "after " << standings::FormatRecord(record);
    }
    EXPECT_EQ(c.GetSummary().withdrawn, 0U);
    // The three undoes count among the entry's records as well as the five they accompany.
    EXPECT_EQ(c.RecordsOf(*c.EntryAt({f, 1, 0})).size(), 8U);
    // Records are indexed from 0 in journal order. The withdrawal is still Applied although the
    // reinstatement outweighs it, r is Applied again because its undo was undone, and index 5 is
    // that undo, u1.
    EXPECT_EQ(c.JournalRecords(f)[0].status, RecordStatus::Applied);
    EXPECT_EQ(c.JournalRecords(f)[2].status, RecordStatus::Applied);
    EXPECT_EQ(c.JournalRecords(f)[5].status, RecordStatus::Undone);
}

TEST(JournalContest, ARecordIsNeverAppliedToALineWhoseBytesDiffer) {
    Contest c;
    const standings::FileId f = c.AddFile("s.txt");
    const Record out = About(Action::Withdraw, "w", 1, kLine);
    FeedJournal(c, f, {out});
    EXPECT_EQ(c.JournalRecords(f)[0].status, RecordStatus::Pending);
    ASSERT_EQ(c.JournalProblems().size(), 1U);
    // The line was edited by hand: another name, the same place.
    c.Feed(f, 1, LineOf("Hanako2", {Play{0, 30000}, Play{1, 40000}, Play{2, 50000}}));
    EXPECT_EQ(c.RowCount(), 1U);
    ASSERT_EQ(c.JournalProblems().size(), 1U);
    const standings::JournalProblem p = c.JournalProblems()[0];
    // The problem is placed by its line in the journal, while the message names the line of the
    // result file.
    EXPECT_EQ(c.JournalWhere(p.file, p.line), "s.journal:1");
    EXPECT_EQ(p.message,
              "line 1 of s.txt is not the line this record was made for (its bytes changed): "
              "left out");
    // Read again, the line is as the record knew it.
    c.ResetFile(f);
    // ResetFile keeps the journal: the withdrawal takes effect on the matching bytes without being
    // fed again.
    c.Feed(f, 1, kLine);
    EXPECT_EQ(c.RowCount(), 0U);
    EXPECT_EQ(c.Withdrawn().size(), 1U);
    EXPECT_TRUE(c.JournalProblems().empty());
}

TEST(JournalContest, RecordsLeftOutAreReportedByTheirJournalLine) {
    Contest c;
    const standings::FileId f = c.AddFile("s.txt");
    c.Feed(f, 1, kLine);
    Record elsewhere = About(Action::Verify, "e", 1, kLine);
    elsewhere.file = "t.txt";
    Record noEntry = About(Action::Verify, "p", 1, kLine);
    // Parts count from 0, so this asks for the second entry, which the message calls entry 2.
    noEntry.part = 1;
    std::string text = Text({About(Action::Verify, "v", 1, kLine), elsewhere, noEntry,
                             About(Action::Verify, "v", 1, kLine), Undo("u", "nothing")});
    text += "\nnot a record\n";
    text += standings::FormatRecord(About(Action::Verify, "t", 1, kLine));
    text.pop_back(); // the last one cut short at its line feed
    std::uint32_t next = 1;
    // The whole text is consumed, including the last line without its line feed, and next stands
    // one past the eight lines.
    EXPECT_EQ(c.FeedJournalText(f, text, next, true), text.size());
    EXPECT_EQ(next, 9U);
    std::vector<std::string> got;
    for (const standings::JournalProblem& p : c.JournalProblems()) {
        got.push_back(std::to_string(p.line) + ": " + p.message);
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "2: names the result file t.txt, not s.txt: left out",
                       "3: line 1 of s.txt holds no entry 2: left out",
                       "4: the id v is the record's of line 1: left out",
                       "5: undoes nothing, which is no earlier record of this journal: left out",
                       "7: not a JSON object on one line: left out",
                       "8: the last record is cut short (no line feed at its end): left out"}));
    EXPECT_TRUE(c.EntryAt({f, 1, 0})->Verified());
    // The five readable records, the line that is no record and the one cut short make seven; the
    // blank line is not counted.
    EXPECT_EQ(c.GetSummary().records, 7U);
    // Forgotten, the journal leaves the entry as its line gave it.
    c.ResetJournal(f);
    EXPECT_FALSE(c.EntryAt({f, 1, 0})->Verified());
    EXPECT_TRUE(c.JournalProblems().empty());
}

TEST(JournalContest, WithoutKeptHashesARecordAfterItsLineCannotBeChecked) {
    standings::Options options;
    options.keepLineHashes = false;
    Contest c(options);
    const standings::FileId f = c.AddFile("s.txt");
    FeedJournal(c, f, {About(Action::Withdraw, "w", 2, kOther)});
    c.Feed(f, 1, kLine);
    c.Feed(f, 2, kOther);
    EXPECT_FALSE(c.LineHashOf(f, 1).has_value());
    ASSERT_TRUE(c.LineHashOf(f, 2).has_value());
    EXPECT_EQ(standings::HashText(*c.LineHashOf(f, 2)), Hash(kOther));
    EXPECT_EQ(c.Withdrawn().size(), 1U);
    FeedJournal(c, f, {About(Action::Withdraw, "w2", 1, kLine)});
    ASSERT_EQ(c.JournalProblems().size(), 1U);
    EXPECT_EQ(c.JournalProblems()[0].message,
              "line 1 of s.txt was read before this record, so its bytes cannot be checked: "
              "left out");
    EXPECT_EQ(c.RowCount(), 1U);
}

} // namespace
