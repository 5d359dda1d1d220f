// RankMoves held to the reference that keeps a record for every row
// (rank_moves_reference.h): random appends, re-entries, several lines at once,
// batches and files read again, under each re-entry policy and both kinds of
// tied ranks, with a clock that moves on by up to a mark's time; after every
// settle both say the same of every row of every board, and of when the next
// mark ends.
//
// QUELMAR_MODEL_STEPS sets the steps per seed (default 300).
#include "board/rank_moves.h"
#include "logic/song_table.h"
#include "tests/board/rank_moves_reference.h"
#include "tests/common/sheet_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using quelmar::board::RankMoves;
using quelmar::test::RankMovesReference;
using Millis = std::chrono::milliseconds;

constexpr int kOverall = standings::Contest::kOverall;
constexpr int kSongs = 3; // the songs played: few, so that their boards fill and tie

// Both trackers hear every change, as the board's feed passes them on.
class Both : public standings::Observer {
public:
    Both(RankMoves& moves, RankMovesReference& reference) : moves_(moves), reference_(reference) {}
    void RowInserted(int board, std::size_t position) override {
        moves_.rowInserted(board, position);
        reference_.rowInserted(board, position);
    }
    void RowAboutToBeRemoved(int board, std::size_t position) override {
        moves_.rowAboutToBeRemoved(board, position);
        reference_.rowAboutToBeRemoved(board, position);
    }
    void RowRemoved(int board, std::size_t position) override {
        moves_.rowRemoved(board, position);
        reference_.rowRemoved(board, position);
    }
    void Reset(int board) override {
        moves_.reset(board);
        reference_.reset(board);
    }

private:
    RankMoves& moves_;
    RankMovesReference& reference_;
};

using Param = std::tuple<standings::Ties, standings::Entries, unsigned>;

class RankMovesModel : public testing::TestWithParam<Param> {};

TEST_P(RankMovesModel, SaysWhatTheReferenceSays) {
    const auto [ties, entries, seed] = GetParam();
    std::mt19937 random(seed);
    const auto below = [&](unsigned n) { return unsigned(random() % n); };
    Millis now{5000000};
    standings::Contest contest({ties, entries, 1, true});
    RankMoves moves(contest);
    moves.setClock([&now] { return now; });
    RankMovesReference reference(
        contest, [&now] { return now; }, SONG_COUNT);
    Both both(moves, reference);
    contest.SetObserver(&both);
    const standings::FileId files[] = {contest.AddFile("a"), contest.AddFile("b")};
    std::vector<std::string> lines[2]; // each file's lines, as fed

    // Few names and few scores: re-entries and ties come often.
    const auto line = [&] {
        std::array<quelmar::test::Play, 3> plays{};
        for (auto& play : plays) {
            play.song = int(below(kSongs));
            play.score = g_songTable[play.song].nMaxScore / 4 * below(5);
        }
        return quelmar::test::LineOf("N" + std::to_string(below(8)), plays);
    };
    const auto feed = [&](std::size_t f) {
        lines[f].push_back(line());
        contest.Feed(files[f], std::uint32_t(lines[f].size()), lines[f].back());
    };
    const auto check = [&](int step) {
        ASSERT_EQ(moves.settle(), reference.settle()) << "step " << step;
        ASSERT_EQ(moves.nextEnd(), reference.nextEnd()) << "step " << step;
        for (int board = kOverall; board < kSongs; ++board) {
            for (std::size_t p = 0; p < contest.RowCount(board); ++p) {
                ASSERT_EQ(moves.at(board, p), reference.at(board, p))
                    << "step " << step << ", board " << board << ", row " << p;
            }
        }
    };

    const int steps = int(std::strtoul(
        std::getenv("QUELMAR_MODEL_STEPS") != nullptr ? std::getenv("QUELMAR_MODEL_STEPS") : "300",
        nullptr, 10));
    for (int step = 0; step < steps; ++step) {
        const std::size_t f = below(2);
        switch (below(10)) {
        case 0: // several lines at once, ranked one by one
            for (unsigned n = 2 + below(4); n > 0; --n) {
                feed(below(2));
            }
            break;
        case 1: // many at once, ranked in one go
            moves.beforeReset();
            reference.beforeReset();
            contest.BeginBatch();
            for (unsigned n = 1 + below(6); n > 0; --n) {
                feed(f);
            }
            contest.EndBatch();
            break;
        case 2: { // a file read again from its start, a line of it corrected
            moves.beforeReset();
            reference.beforeReset();
            contest.BeginBatch();
            contest.ResetFile(files[f]);
            if (!lines[f].empty()) {
                lines[f][below(unsigned(lines[f].size()))] = line();
            }
            for (std::size_t i = 0; i < lines[f].size(); ++i) {
                contest.Feed(files[f], std::uint32_t(i + 1), lines[f][i]);
            }
            contest.EndBatch();
            break;
        }
        default:
            feed(f);
            break;
        }
        check(step);
        now += Millis(below(4) == 0 ? below(70000) : below(3000));
        check(step);
    }
    contest.SetObserver(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, RankMovesModel,
    testing::Combine(testing::Values(standings::Ties::Competition, standings::Ties::Dense),
                     testing::Values(standings::Entries::Latest, standings::Entries::Best,
                                     standings::Entries::First, standings::Entries::All),
                     testing::Values(1u, 2u)));

} // namespace
