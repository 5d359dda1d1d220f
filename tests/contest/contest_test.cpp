/*
 * Feeds made-up score sheet lines to a Contest and checks the ranks, superseded entries, problems
 * and counts that come out. Helpers turn names and scores into lines, feed them under a file id
 * from AddFile, and flatten a board into strings or file:line places that compare directly.
 * Several tests bring the same lines in by different ways, one by one, in a batch between
 * BeginBatch and EndBatch, or as a text through FeedText, and expect equal results. Random input
 * comes from generators with fixed seeds, so each run sees the same lines.
 */
#include "contest/contest.h"

#include "logic/number_text.h"
#include "logic/song_table.h"
#include "tests/common/sheet_lines.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using quelmar::test::LineOf;
using quelmar::test::Play;
using quelmar::test::SheetOf;
using standings::Contest;
using standings::Entries;
using standings::Options;
using standings::Ties;

// The same score on song 0 in all three slots: totals order as the scores do.
std::string Line(const std::string& name, std::uint32_t score) {
    return LineOf(name, {Play{0, score}, Play{0, score}, Play{0, score}});
}

// "rank name line" per row, e.g. "2 B 3".
std::vector<std::string> Rows(const Contest& c, int board = Contest::kOverall) {
    // The line number in each row tells apart entries of the same name; the file is left out, so
    // tests with several files whose lines could be confused compare Places() instead.
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < c.RowCount(board); ++i) {
        const standings::Row r = c.RowAt(i, board);
        // RankAt and RowAt are two ways to the same rank, so each test that flattens a board also
        // checks that they agree.
        EXPECT_EQ(c.RankAt(i, board), r.rank);
        rows.push_back(std::to_string(r.rank) + " " + std::string(r.entry->Name()) + " " +
                       std::to_string(r.entry->Where().line));
    }
    return rows;
}

// One entry by name and score; its line number is its position in the list, counted from 1.
struct Scored {
    const char* name;
    std::uint32_t score;
};

Contest& FeedAll(Contest& c, const std::vector<Scored>& lines) {
    const standings::FileId f = c.AddFile("a.txt");
    std::uint32_t n = 1;
    for (const Scored& s : lines) {
        c.Feed(f, n++, Line(s.name, s.score));
    }
    return c;
}

// Runs the same lines under both tie policies. Names don't repeat within a case, so no entry is
// superseded and only the ties shape the ranks.
TEST(Contest, TiesTakeCompetitionOrDenseRanksAndKeepTheOrderOfEntry) {
    struct Case {
        std::vector<Scored> lines;
        std::vector<std::string> competition;
        std::vector<std::string> dense;
    };
    const Case cases[] = {
        {{{"A", 900}, {"B", 800}, {"C", 800}, {"D", 700}},
         {"1 A 1", "2 B 2", "2 C 3", "4 D 4"},
         {"1 A 1", "2 B 2", "2 C 3", "3 D 4"}},
        {{{"D", 10}, {"C", 20}, {"B", 20}, {"A", 30}, {"E", 20}},
         {"1 A 4", "2 C 2", "2 B 3", "2 E 5", "5 D 1"},
         {"1 A 4", "2 C 2", "2 B 3", "2 E 5", "3 D 1"}},
        {{{"A", 5}, {"B", 5}, {"C", 5}}, {"1 A 1", "1 B 2", "1 C 3"}, {"1 A 1", "1 B 2", "1 C 3"}},
        {{}, {}, {}},
    };
    for (const Case& k : cases) {
        // Built without options, so this also pins the default: ties take competition ranks.
        Contest competition;
        EXPECT_EQ(Rows(FeedAll(competition, k.lines)), k.competition);
        Contest dense(Options{Ties::Dense, Entries::Latest});
        EXPECT_EQ(Rows(FeedAll(dense, k.lines)), k.dense);
        // Switching the policy on a filled contest ranks it again.
        competition.SetOptions(Options{Ties::Dense, Entries::Latest});
        EXPECT_EQ(Rows(competition), k.dense);
    }
}

// X enters three times, with 500, 700 and 650, around Y's 600, so the policy decides both which X
// stands and whether it ranks above Y.
TEST(Contest, ReentryPoliciesChooseWhichEntryOfANameStands) {
    const std::vector<Scored> lines = {{"X", 500}, {"Y", 600}, {"X", 700}, {"Z", 100}, {"X", 650}};
    struct Case {
        Entries policy;
        std::vector<std::string> rows;
        std::vector<std::uint32_t> superseded;
    };
    const Case cases[] = {
        {Entries::Latest, {"1 X 5", "2 Y 2", "3 Z 4"}, {1, 3}},
        {Entries::Best, {"1 X 3", "2 Y 2", "3 Z 4"}, {1, 5}},
        {Entries::First, {"1 Y 2", "2 X 1", "3 Z 4"}, {3, 5}},
        {Entries::All, {"1 X 3", "2 X 5", "3 Y 2", "4 X 1", "5 Z 4"}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.policy));
        Contest c(Options{Ties::Competition, k.policy});
        FeedAll(c, lines);
        EXPECT_EQ(Rows(c), k.rows);
        std::vector<std::uint32_t> superseded;
        for (const standings::Entry* e : c.Superseded()) {
            superseded.push_back(e->Where().line);
        }
        EXPECT_EQ(superseded, k.superseded);
        // The counts have to add up: entries counts superseded ones too, so under Latest 5 entries
        // are 3 ranked and 2 superseded.
        const standings::Summary s = c.GetSummary();
        EXPECT_EQ(s.entries, lines.size());
        EXPECT_EQ(s.superseded, k.superseded.size());
        EXPECT_EQ(s.ranked, k.rows.size());
    }
}

// Under Best a later entry must be strictly higher to take over; an equal one leaves the first
// standing.
TEST(Contest, BestOfEqualTotalsIsTheFirst) {
    Contest c(Options{Ties::Competition, Entries::Best});
    FeedAll(c, {{"X", 500}, {"X", 500}});
    EXPECT_EQ(Rows(c), std::vector<std::string>{"1 X 1"});
}

// Latest goes by the place of a line and not by its arrival. X's 900 from a.txt arrives after the
// 100 from b.txt, yet b.txt was added later, so the 100 stands.
TEST(Contest, LatestMeansTheOrderOfTheFilesThenOfTheLines) {
    Contest c;
    const standings::FileId a = c.AddFile("a.txt");
    const standings::FileId b = c.AddFile("b.txt");
    // Lines arrive as the stations write them, the second file's first.
    c.Feed(b, 1, Line("X", 100));
    c.Feed(a, 7, Line("X", 900));
    c.Feed(a, 2, Line("Y", 500));
    c.Feed(b, 3, Line("Y", 400));
    ASSERT_EQ(c.RowCount(), 2u);
    // Y stands with 400 and X with 100, both from b.txt, so Y leads. Had arrival counted, X's 900
    // would be on top.
    EXPECT_EQ(c.Where(c.RowAt(0).entry->Where()), "b.txt:3");
    EXPECT_EQ(c.Where(c.RowAt(1).entry->Where()), "b.txt:1");
}

// A board reads a replaced file, or a burst of lines, as a batch on a contest that already
// holds names: a re-entry must still find the name's earlier entries.
TEST(Contest, ABatchAfterFeedingStillKnowsTheNamesFedBefore) {
    // After the reset X and Y each have an entry in both files, and those in b.txt are the later
    // ones. So X's 900 and Y's 500 stand, and the two new entries of a.txt are superseded at once,
    // although they were fed last.
    Contest c;
    const standings::FileId a = c.AddFile("a.txt");
    const standings::FileId b = c.AddFile("b.txt");
    c.Feed(a, 1, Line("X", 100));
    c.Feed(b, 1, Line("X", 900));
    c.Feed(b, 2, Line("Y", 500));
    c.BeginBatch();
    c.ResetFile(a);
    c.Feed(a, 1, Line("X", 100));
    c.Feed(a, 2, Line("Y", 300));
    c.EndBatch();
    EXPECT_EQ(Rows(c), (std::vector<std::string>{"1 X 1", "2 Y 2"}));
    EXPECT_EQ(c.GetSummary().superseded, 2u);
    // And a batch of only new lines, without a reset.
    c.BeginBatch();
    // X's 200 replaces its 900 because it is later in b.txt, so Y's 500 moves up to first place.
    c.Feed(b, 3, Line("X", 200));
    c.EndBatch();
    EXPECT_EQ(Rows(c), (std::vector<std::string>{"1 Y 2", "2 X 3"}));
}

TEST(Contest, TotalsThatPrintAlikeButDifferShowTheSheetsFifteenDigits) {
    // Two sheets whose totals print the same four decimals but differ.
    std::string close[2];
    // The exact totals are kept because the printed line holds rounded ones, and the expected
    // texts below need the full value.
    double totals[2] = {0, 0};
    // The break further down leaves just the inner loop; the test for an empty close[0] ends this
    // one once a pair is found. Songs 0 and 1 are used so that different scores can come to nearly
    // the same total.
    for (std::uint32_t x = 1; x < 5000 && close[0].empty(); ++x) {
        const CScoreSheet a = SheetOf({Play{0, x}, Play{0, 0}, Play{0, 0}});
        for (std::uint32_t y = 1; y < 5000; ++y) {
            const CScoreSheet b = SheetOf({Play{1, y}, Play{1, 0}, Play{1, 0}});
            // The first sheet must be strictly higher, so the expected order is known: Hi above
            // Lo, although both print the same.
            if (a.m_dTotal > b.m_dTotal &&
                FormatFixed(a.m_dTotal, 4, 8) == FormatFixed(b.m_dTotal, 4, 8)) {
                close[0] = LineOf(a, "Hi");
                close[1] = LineOf(b, "Lo");
                totals[0] = a.m_dTotal;
                totals[1] = b.m_dTotal;
                break;
            }
        }
    }
    ASSERT_FALSE(close[0].empty());
    Contest c;
    const standings::FileId f = c.AddFile("a.txt");
    // The lower total goes in first, so that a board which took the two for a tie would keep the
    // order of entry and put Lo on top.
    c.Feed(f, 1, close[1]);
    c.Feed(f, 2, close[0]);
    // Changes the string in place, which is why Hi has to be fed before. The new name is as long
    // as the old one, so the rest of the line keeps its columns, and the total equals Hi's
    // exactly.
    c.Feed(f, 3, close[0].replace(close[0].find("Hi"), 2, "Eq"));
    c.Feed(f, 4, Line("Far", 0));
    const standings::Row hi = c.RowAt(0);
    const standings::Row eq = c.RowAt(1);
    const standings::Row lo = c.RowAt(2);
    const standings::Row far = c.RowAt(3);
    EXPECT_EQ(hi.rank, 1u);
    EXPECT_EQ(eq.rank, 1u);
    // Hi and Eq are truly equal and share rank 1; Lo, though it prints alike, differs and comes
    // third.
    EXPECT_EQ(lo.rank, 3u);
    // Eq ties with Hi for real but still shows the long form, since Lo's total prints like theirs.
    EXPECT_TRUE(hi.tieBreak && eq.tieBreak && lo.tieBreak);
    EXPECT_EQ(hi.valueText, FormatDouble(totals[0]));
    EXPECT_EQ(lo.valueText, FormatDouble(totals[1]));
    EXPECT_NE(hi.valueText, lo.valueText);
    // No other total prints like Far's 0, so its row shows the short text of the entry, without
    // padding spaces.
    EXPECT_FALSE(far.tieBreak);
    EXPECT_EQ(far.valueText, far.entry->TotalText());
    EXPECT_EQ(far.valueText.find(' '), std::string::npos);
}

// Mirrors a board row by row from the observer's calls, as a table model does.
class Mirror : public standings::Observer {
public:
    // Keeps a reference, so the contest must outlive the mirror. Rows already on the board are not
    // read here; the mirror has to be attached while the board is empty or get a Reset.
    explicit Mirror(const Contest& c) : contest_(c) {}
    void RowInserted(int board, std::size_t position) override {
        if (board == Contest::kOverall) {
            // Reads the new row from the contest, so the call must come once the row is in place
            // at that position.
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(position), Key(position));
        }
    }
    void RowAboutToBeRemoved(int board, std::size_t position) override {
        if (board == Contest::kOverall) {
            // The row must still be on the board during this call, and the mirror's copy must
            // match it; a mismatch means that an earlier call was missing or gave a wrong
            // position.
            EXPECT_EQ(rows_.at(position), Key(position));
        }
    }
    void RowRemoved(int board, std::size_t position) override {
        if (board == Contest::kOverall) {
            // The row is gone from the contest by now, so the position alone is used and nothing
            // is read back.
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(position));
        }
    }
    void Reset(int board) override {
        if (board == Contest::kOverall) {
            // After a reset the old rows say nothing, so the whole board is read again.
            rows_.clear();
            for (std::size_t i = 0; i < contest_.RowCount(); ++i) {
                rows_.push_back(Key(i));
            }
        }
    }
    const std::vector<std::string>& Rows() const { return rows_; }

private:
    // The place, such as "b.txt:3", names a row for good: names repeat under Entries::All, and
    // ranks shift as rows come and go.
    std::string Key(std::size_t position) const {
        return contest_.Where(contest_.RowAt(position).entry->Where());
    }
    const Contest& contest_;
    std::vector<std::string> rows_;
};

// File and line of each row in board order. Equal lists mean that the same entries stand in the
// same order, whichever way they were fed.
std::vector<std::string> Places(const Contest& c) {
    std::vector<std::string> places;
    for (std::size_t i = 0; i < c.RowCount(); ++i) {
        places.push_back(c.Where(c.RowAt(i).entry->Where()));
    }
    return places;
}

// Compares three ways to the same contest: lines fed singly, lines fed in a batch, and a fresh
// contest that saw just the final state of the files. The mirror must match the live board after
// each stage, under each entry policy.
TEST(Contest, LinesFedOneByOneRankAsAWholeBatchAndObserversFollowEveryRow) {
    std::mt19937 rng(10);
    struct Fed {
        standings::FileId file;
        std::uint32_t line;
        std::string bytes;
    };
    // The file numbers 0 to 2 are used directly as ids, so AddFile has to hand out ids from 0 in
    // the order of its calls.
    std::vector<Fed> fed;
    for (std::uint32_t file = 0; file < 3; ++file) {
        for (std::uint32_t line = 1; line <= 150; ++line) {
            // 20 names and 40 scores over 450 lines make re-entries and ties frequent.
            const std::string name(1, static_cast<char>('A' + rng() % 20));
            fed.push_back({file, line, Line(name, rng() % 40)});
        }
    }
    // Shuffled, so a later line often arrives before an earlier one and insertion has to work
    // anywhere on the board.
    std::shuffle(fed.begin(), fed.end(), rng);
    for (Entries policy : {Entries::Latest, Entries::Best, Entries::First, Entries::All}) {
        SCOPED_TRACE(static_cast<int>(policy));
        const Options options{Ties::Competition, policy};
        Contest live(options);
        Contest batch(options);
        Mirror mirror(live);
        // Attached before any line is fed, so the mirror starts from an empty board like the
        // contest.
        live.SetObserver(&mirror);
        for (const char* name : {"a", "b", "c"}) {
            live.AddFile(name);
            batch.AddFile(name);
        }
        // A song board in use is kept up to date too.
        ASSERT_EQ(live.RowCount(0), 0u);
        batch.BeginBatch();
        for (const Fed& f : fed) {
            live.Feed(f.file, f.line, f.bytes);
            batch.Feed(f.file, f.line, f.bytes);
        }
        batch.EndBatch();
        EXPECT_EQ(Places(live), Places(batch));
        EXPECT_EQ(mirror.Rows(), Places(live));
        EXPECT_EQ(Rows(live, 0), Rows(batch, 0));

        // The second file is cut and read again from its start, this time with half its lines.
        live.ResetFile(1);
        batch.ResetFile(1);
        for (const Fed& f : fed) {
            if (f.file == 1 && f.line <= 75) {
                live.Feed(f.file, f.line, f.bytes);
                batch.Feed(f.file, f.line, f.bytes);
            }
        }
        Contest fresh(options);
        for (const char* name : {"a", "b", "c"}) {
            fresh.AddFile(name);
        }
        for (const Fed& f : fed) {
            // The same state reached without a reset: 450 lines less the 75 dropped from file 1
            // make 375.
            if (f.file != 1 || f.line <= 75) {
                fresh.Feed(f.file, f.line, f.bytes);
            }
        }
        EXPECT_EQ(Places(live), Places(fresh));
        EXPECT_EQ(Places(batch), Places(fresh));
        EXPECT_EQ(mirror.Rows(), Places(fresh));
        EXPECT_EQ(Rows(live, 0), Rows(fresh, 0));
        EXPECT_EQ(live.GetSummary().entries, fresh.GetSummary().entries);
        EXPECT_EQ(live.GetSummary().superseded, fresh.GetSummary().superseded);
    }
}

// The entry that stands for a name must be found whether it came from the same batch, an earlier
// one or a single line.
TEST(Contest, ANameIsFoundAgainAcrossBatchesAndLinesFedAfterThem) {
    Contest c;
    const standings::FileId f = c.AddFile("a.txt");
    c.BeginBatch();
    c.Feed(f, 1, Line("X", 100));
    c.Feed(f, 2, Line("Y", 200));
    c.EndBatch();
    c.BeginBatch();
    c.Feed(f, 3, Line("X", 300));
    c.EndBatch();
    EXPECT_EQ(Rows(c), (std::vector<std::string>{"1 X 3", "2 Y 2"}));
    // Y falls from 200 to 50, since the latest entry stands even when it is lower. Together with
    // X's 100 that makes the two superseded.
    c.Feed(f, 4, Line("Y", 50));
    c.Feed(f, 5, Line("Z", 10));
    EXPECT_EQ(Rows(c), (std::vector<std::string>{"1 X 3", "2 Y 4", "3 Z 5"}));
    EXPECT_EQ(c.GetSummary().superseded, 2u);
}

// Lines of random sheets with now and then a damaged line, two entries run together on one line,
// an empty line, a carriage return and a name far longer than the sheet writes.
std::string MixedText(unsigned seed, int lines) {
    std::mt19937 rng(seed);
    std::string text;
    for (int i = 0; i < lines; ++i) {
        // The odd steps place each oddity at its own rhythm. For 10000 lines this one hits i = 0,
        // 997, up to 9970, which is 11 damaged lines.
        if (i % 997 == 0) {
            text += "damaged line\n";
            continue;
        }
        // Puts an empty line in front of the entry, with a carriage return when i is odd: 1201
        // gets one, 2402 does not.
        if (i % 1201 == 0) {
            text += i % 2 == 0 ? "\n" : "\r\n";
        }
        const std::uint32_t score = rng() % 60000;
        const std::string name = i % 3001 == 0 ? std::string(5000, 'L') + std::to_string(i)
                                               : "n" + std::to_string(rng() % 5000);
        // Without an ending, as at i = 1500, the next entry lands on the same line, so i is not
        // the line number; LinesIn() counts the real ones.
        text += LineOf(name, {Play{static_cast<int>(rng() % SONG_COUNT), score}, Play{1, score / 2},
                              Play{2, score / 3}}) +
                (i % 1500 == 0  ? ""
                 : i % 701 == 0 ? "\r\n"
                                : "\n");
    }
    return text;
}

// Lines of the text, a last one without its line feed among them.
std::uint32_t LinesIn(std::string_view text) {
    // Counts line feeds and adds one for an unfinished last line: "a\nb" gives 2, "a\n" gives 1
    // and an empty text 0.
    const auto lf = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    return lf + (text.empty() || text.back() == '\n' ? 0 : 1);
}

// The text fed line by line, each line read on the calling thread.
void FeedLineByLine(Contest& c, standings::FileId f, std::string_view text) {
    c.BeginBatch();
    std::uint32_t line = 1;
    for (std::size_t at = 0; at < text.size(); ++line) {
        // When no line feed is left, find gives npos and the minimum turns it into the end of the
        // text, so the last line is fed too. A text that ends in a line feed yields no extra empty
        // line. A carriage return stays in the line passed on.
        const std::size_t lf = std::min(text.find('\n', at), text.size());
        c.Feed(f, line, text.substr(at, lf - at));
        at = lf + 1;
    }
    c.EndBatch();
}

// Equal means the same standing entries in the same order, the same problems by message and line,
// and the same counts. The sizes are asserted first because the loop indexes both lists.
void ExpectSameContest(const Contest& a, const Contest& b) {
    EXPECT_EQ(Places(a), Places(b));
    ASSERT_EQ(a.Problems().size(), b.Problems().size());
    for (std::size_t i = 0; i < a.Problems().size(); ++i) {
        EXPECT_EQ(a.Problems()[i].message, b.Problems()[i].message);
        EXPECT_EQ(a.Problems()[i].where.line, b.Problems()[i].where.line);
    }
    const standings::Summary s = a.GetSummary();
    const standings::Summary t = b.GetSummary();
    EXPECT_EQ(s.lines, t.lines);
    EXPECT_EQ(s.read, t.read);
    EXPECT_EQ(s.warned, t.warned);
    EXPECT_EQ(s.skipped, t.skipped);
    EXPECT_EQ(s.entries, t.entries);
    EXPECT_EQ(s.superseded, t.superseded);
}

TEST(Contest, ABatchReadOnSeveralThreadsGivesWhatLineByLineGives) {
    const std::string text = MixedText(11, 10000);
    Contest batch;
    Contest single;
    const standings::FileId a = batch.AddFile("a.txt");
    // Its id is not kept: the first file of each contest gets the same id, so a serves for both.
    single.AddFile("a.txt");
    batch.BeginBatch();
    std::uint32_t next = 1;
    // The last argument says that the text is complete, so everything is taken, even a last line
    // without its line feed.
    EXPECT_EQ(batch.FeedText(a, text, next, true), text.size());
    batch.EndBatch();
    FeedLineByLine(single, a, text);
    // FeedText moves next on to the number after the last line it took, empty lines counted.
    EXPECT_EQ(next, LinesIn(text) + 1);
    ExpectSameContest(batch, single);
    const standings::Summary s = batch.GetSummary();
    EXPECT_EQ(s.skipped, 11u);
    EXPECT_GT(s.superseded, 4000u);
}

TEST(Contest, ABoardTooLargeToSortOnOneThreadIsInRankOrderWithTiesInTheOrderOfEntry) {
    // Few distinct scores, so that nearly every row ties with rows sorted on other threads.
    std::mt19937 rng(14);
    std::string first;
    std::string second;
    for (int i = 0; i < 70000; ++i) { // more rows than one thread sorts alone
        // 50 scores over 70000 rows put about 1400 rows on each total.
        const std::uint32_t score = 1000 * (rng() % 50);
        (i % 2 == 0 ? first : second) += Line("n" + std::to_string(i), score) + "\n";
    }
    Contest c;
    c.BeginBatch();
    for (const std::string* text : {&first, &second}) {
        const standings::FileId f = c.AddFile(text == &first ? "a.txt" : "b.txt");
        std::uint32_t next = 1;
        c.FeedText(f, *text, next, true);
    }
    c.EndBatch();
    ASSERT_EQ(c.RowCount(), 70000u);
    for (std::size_t i = 1; i < c.RowCount(); ++i) {
        const standings::Entry& a = *c.RowAt(i - 1).entry;
        const standings::Entry& b = *c.RowAt(i).entry;
        // Totals must never rise from one row to the next. Asserted and not expected, so that one
        // misplaced row does not print thousands of failures.
        ASSERT_GE(a.Total(), b.Total()) << i;
        if (a.Total() == b.Total()) {
            const auto order = [](const standings::Entry& e) {
                return std::pair(e.Where().file, e.Where().line);
            };
            // Within a tie the file decides first, then the line. Places are unique, so the order
            // must be strict.
            ASSERT_LT(order(a), order(b)) << i;
        }
    }
}

TEST(Contest, EntriesGiveBackTheirMaximaAsPrinted) {
    const std::string clean = LineOf("A", {Play{0, 100}, Play{1, 200}, Play{2, 300}});
    const std::string max1 = std::to_string(g_songTable[1].nMaxScore);
    std::string wrongMax = LineOf("B", {Play{0, 100}, Play{1, 200}, Play{2, 300}});
    // The slash and the bracket around the number make sure that the whole printed maximum is
    // replaced and not digits found elsewhere in the line; they account for the 2 in the length.
    wrongMax.replace(wrongMax.find("/" + max1 + "("), max1.size() + 2, "/12345(");
    std::string notInTable = LineOf("C", {Play{0, 100}, Play{1, 200}, Play{2, 300}});
    const std::string title2 = g_songTable[2].szTitle;
    // The title is no longer known, while the maximum printed next to it stays on the line and
    // must be given back.
    notInTable.replace(notInTable.find(title2), title2.size(), "Elsewhere");
    Contest c;
    const standings::FileId f = c.AddFile("a.txt");
    c.Feed(f, 1, clean);
    c.Feed(f, 2, wrongMax);
    c.Feed(f, 3, notInTable);
    std::vector<std::vector<std::uint32_t>> maxima(3);
    for (std::size_t i = 0; i < c.RowCount(); ++i) {
        const standings::Entry& e = *c.RowAt(i).entry;
        for (int k = 0; k < 3; ++k) {
            // Sorted by line number, since the board gives the rows in rank order.
            maxima[e.Where().line - 1].push_back(e.Max(k));
        }
    }
    const std::uint32_t m0 = g_songTable[0].nMaxScore;
    const std::uint32_t m1 = g_songTable[1].nMaxScore;
    const std::uint32_t m2 = g_songTable[2].nMaxScore;
    EXPECT_EQ(maxima[0], (std::vector<std::uint32_t>{m0, m1, m2}));
    EXPECT_EQ(maxima[1], (std::vector<std::uint32_t>{m0, 12345, m2}));
    EXPECT_EQ(maxima[2], (std::vector<std::uint32_t>{m0, m1, m2}));
    EXPECT_EQ(c.GetSummary().warned, 2u);
}

TEST(Contest, SongBoardsRankEveryPlayOfASongInAnySlot) {
    Contest c;
    const standings::FileId f = c.AddFile("a.txt");
    c.Feed(f, 1, LineOf("A", {Play{5, 100}, Play{7, 50000}, Play{5, 300}}));
    c.Feed(f, 2, LineOf("B", {Play{7, 100}, Play{8, 200}, Play{5, 200}}));
    c.Feed(f, 3, LineOf("A", {Play{9, 1}, Play{9, 2}, Play{9, 3}})); // A's re-entry: no song 5
    c.Feed(f, 4, LineOf("C", {Play{5, 200}, Play{1, 1}, Play{1, 1}}));
    // B and C both have 200 on song 5, in different slots. They share rank 1 and stay in line
    // order.
    EXPECT_EQ(Rows(c, 5), (std::vector<std::string>{"1 B 2", "1 C 4"}));
    const standings::Row top = c.RowAt(0, 5);
    // Slots count from 0, so this is B's third play.
    EXPECT_EQ(top.slot, 2);
    // Divides first and then multiplies; the comparison is exact, and another order of operations
    // could round differently.
    EXPECT_EQ(top.entry->Percent(2), 200.0 / g_songTable[5].nMaxScore * 100.0);
    EXPECT_EQ(top.valueText, top.entry->PercentText(2));
    EXPECT_EQ(c.PlayedSongs(), (std::vector<int>{1, 5, 7, 8, 9}));
}

TEST(Contest, SummaryAndProblemsAccountForEveryLine) {
    Contest c;
    const standings::FileId f = c.AddFile("a.txt");
    const std::string good = Line("A", 100);
    // Seven lines: a good one with a carriage return, an empty one, garbage, the first 30
    // characters of a good one, B and C run together, A with its first eight characters, the
    // printed total, changed, and D without a line feed.
    std::string text = good + "\r\n\n" + "garbage\n" + good.substr(0, 30) + "\n" + Line("B", 200) +
                       Line("C", 300) + "\n" + Line("A", 100).replace(0, 8, "  9.0000") + "\n" +
                       Line("D", 1);
    std::uint32_t next = 1;
    const std::size_t taken = c.FeedText(f, text, next);
    // The text is not said to be complete, so D, without its line feed, is left for the next call,
    // as a growing file needs.
    EXPECT_EQ(taken, text.rfind('\n') + 1);
    EXPECT_EQ(c.FeedText(f, std::string_view(text).substr(taken), next, true), text.size() - taken);
    // Next counts the empty line as well, so seven lines leave it at 8 and the places of the
    // problems match the file.
    EXPECT_EQ(next, 8u);

    const standings::Summary s = c.GetSummary();
    EXPECT_EQ(s.lines, 6u);
    EXPECT_EQ(s.read, 4u);
    EXPECT_EQ(s.warned, 2u);
    EXPECT_EQ(s.skipped, 2u);
    EXPECT_EQ(s.entries, 5u);
    EXPECT_EQ(s.superseded, 1u);
    EXPECT_EQ(s.ranked, 4u);

    std::vector<std::string> problems;
    for (const standings::Problem& p : c.Problems()) {
        problems.push_back(c.Where(p.where) +
                           (p.kind == standings::Problem::Kind::Skipped ? " skipped" : " warning"));
    }
    EXPECT_EQ(problems, (std::vector<std::string>{"a.txt:3 skipped", "a.txt:4 skipped",
                                                  "a.txt:5 warning", "a.txt:6 warning"}));
    // The hand-changed total ranks by the sheet's total of its scores, and shows that total,
    // marked as warned; the line of the same scores that checks ranks alike.
    std::optional<standings::Row> edited;
    for (std::size_t i = 0; i < c.RowCount(); ++i) {
        if (c.RowAt(i).entry->Where().line == 6) {
            edited = c.RowAt(i);
        }
    }
    ASSERT_TRUE(edited);
    Contest clean;
    clean.AddFile("b.txt");
    // The first file added has id 0.
    clean.Feed(0, 1, good);
    EXPECT_FALSE(edited->entry->Checks());
    EXPECT_TRUE(edited->entry->Warned());
    EXPECT_EQ(edited->entry->Total(), clean.RowAt(0).entry->Total());
    EXPECT_EQ(edited->valueText, clean.RowAt(0).valueText);
    EXPECT_FALSE(clean.RowAt(0).entry->Warned());
}

} // namespace

namespace {

// A board reading a replaced file of many names: the file's entries go, the corrected ones come
// in, and nothing of the old ones is left on any board.
// A file of garbage keeps its first problems and a count of the rest, whether it is read at
// once (on several threads) or line by line as it grows; its lines are all counted still.
TEST(Contest, AFileKeepsItsFirstProblemsAndCountsTheRest) {
    const std::size_t kept = Contest::kProblemsKept;
    for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(threads);
        // One thread and four must give the same list and the same counts.
        Contest c(Options{Ties::Competition, Entries::Latest, threads, true});
        const standings::FileId a = c.AddFile("a.txt");
        const standings::FileId b = c.AddFile("b.txt");
        std::string text;
        for (int i = 0; i < 100000; ++i) {
            text += "garbage\n";
        }
        std::uint32_t next = 1;
        // Each line ends in a line feed, so the whole text is taken and next stands at 100001 for
        // the single lines that follow.
        c.FeedText(a, text, next);
        c.Feed(b, 1, "garbage");
        for (int i = 0; i < 10; ++i) {
            c.Feed(a, next++, "garbage");
        }
        c.Feed(a, next++, Line("A", 100));
        // 100000 from the text, 1 from b.txt and 10 fed singly; the limit on the list does not
        // touch the counts.
        EXPECT_EQ(c.GetSummary().skipped, 100011U);
        EXPECT_EQ(c.GetSummary().ranked, 1U);

        const auto& problems = c.Problems();
        // The first ones of a.txt, one entry that counts its rest, and the one of b.txt, which has
        // a limit of its own.
        ASSERT_EQ(problems.size(), kept + 2);
        for (std::size_t i = 0; i < kept; ++i) {
            EXPECT_EQ(problems[i].where.file, a);
            EXPECT_EQ(problems[i].where.line, i + 1);
            EXPECT_EQ(problems[i].kind, standings::Problem::Kind::Skipped);
        }
        const standings::Problem& more = problems[kept];
        EXPECT_EQ(more.where.file, a);
        // The closing entry carries the line of the last problem listed, so it sorts right after
        // it.
        EXPECT_EQ(more.where.line, kept);
        EXPECT_EQ(more.kind, standings::Problem::Kind::Warning);
        EXPECT_EQ(more.message, std::to_string(100010 - kept) +
                                    " more problems in this file are not listed: only the first " +
                                    std::to_string(kept) + " of a file are");
        // Problems are grouped by file: b.txt comes after a.txt although ten of a.txt's lines
        // arrived later.
        EXPECT_EQ(problems[kept + 1].where.file, b);

        // Read again from its start: its count starts again too.
        c.ResetFile(a);
        c.Feed(a, 1, "garbage");
        // One new problem of a.txt and the untouched one of b.txt; the closing entry has gone with
        // the old count.
        ASSERT_EQ(c.Problems().size(), 2U);
        EXPECT_EQ(c.Problems()[0].where.file, a);
        EXPECT_EQ(c.Problems()[0].kind, standings::Problem::Kind::Skipped);
    }
}

TEST(Contest, AFileOfManyNamesReadAgainAfterABatchLeavesNothingOfTheOldOne) {
    std::string before;
    std::string after;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "N" + std::to_string(i);
        before += Line(name, static_cast<std::uint32_t>(100 + i)) + "\n";
        // Just the last name differs, so the other eleven would meet their old entries if the
        // reset left them behind.
        after += Line(i == 11 ? "Fixed" : name, static_cast<std::uint32_t>(100 + i)) + "\n";
    }
    Contest c;
    const standings::FileId f = c.AddFile("a.txt");
    std::uint32_t next = 1;
    c.BeginBatch();
    c.FeedText(f, before, next);
    c.EndBatch();
    (void)c.RowCount(5);
    c.ResetFile(f);
    // Outside a batch the reset takes effect at once, before any new line comes in.
    EXPECT_EQ(c.RowCount(), 0u);
    c.BeginBatch();
    next = 1;
    c.FeedText(f, after, next);
    c.EndBatch();
    const std::vector<std::string> rows = Rows(c);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows.front(), "1 Fixed 12");
    EXPECT_EQ(c.GetSummary().entries, 12u);
    // The old entries are removed and not superseded, so the repeated names N0 to N10 leave
    // nothing here.
    EXPECT_TRUE(c.Superseded().empty());
}

} // namespace

namespace {

// A crash cut a line short, and the sheet's next line ran into it: the good line stands, clean,
// and the fragment is a line skipped, said so.
TEST(Contest, ALineCutShortInFrontOfAGoodOneIsSkippedAndTheGoodOneStands) {
    // The first 40 characters of a line, without a line feed, so Taro's line follows directly.
    const std::string torn = Line("Hanako", 500).substr(0, 40);
    Contest c;
    const standings::FileId f = c.AddFile("a.txt");
    c.Feed(f, 1, torn + Line("Taro", 300));
    EXPECT_EQ(Rows(c), (std::vector<std::string>{"1 Taro 1"}));
    EXPECT_TRUE(c.RowAt(0).entry->Checks());
    const standings::Summary s = c.GetSummary();
    // One line fed counts as two here, the skipped fragment and the good entry, so that read and
    // skipped still add up to lines.
    EXPECT_EQ(s.lines, 2u);
    EXPECT_EQ(s.read, 1u);
    EXPECT_EQ(s.skipped, 1u);
    ASSERT_EQ(c.Problems().size(), 1u);
    EXPECT_EQ(c.Problems()[0].kind, standings::Problem::Kind::Skipped);
    // Looks for the words that give the reason and not for the whole message, which is printed if
    // they are missing.
    EXPECT_NE(c.Problems()[0].message.find("cut short"), std::string::npos)
        << c.Problems()[0].message;
}

} // namespace
