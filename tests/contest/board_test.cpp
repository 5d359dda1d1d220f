// A board against a sorted vector ranked from scratch: random rows come and go,
// up to a few thousand and back down to none, with few values so that ties are
// common; now and then every row is given at once.
#include "contest/board.h"
#include "logic/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace {

using standings::Board;
using standings::Ties;

bool Before(const Board::Key& a, const Board::Key& b) {
    return std::tie(b.value, a.order, a.slot) < std::tie(a.value, b.order, b.slot);
}

// What the board should say of every row.
void Expect(const Board& board, const std::vector<Board::Key>& rows, Ties ties, int step) {
    ASSERT_EQ(board.Size(), rows.size()) << "step " << step;
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 || rows[i].value != rows[i - 1].value) {
            rank = ties == Ties::Competition || i == 0 ? std::uint32_t(i + 1) : rank + 1;
        }
        ASSERT_EQ(board.At(i).order, rows[i].order) << "step " << step << ", row " << i;
        ASSERT_EQ(board.RankAt(i), rank) << "step " << step << ", row " << i;
        ASSERT_EQ(board.PositionOf(rows[i]), i) << "step " << step << ", row " << i;
        ASSERT_TRUE(board.Holds(rows[i]));
        // Another value next to the run of this one that shows the same text.
        const double v = rows[i].value;
        const auto first = std::partition_point(rows.begin(), rows.end(),
                                                [v](const Board::Key& k) { return k.value > v; });
        const auto end = std::partition_point(first, rows.end(),
                                              [v](const Board::Key& k) { return k.value >= v; });
        const auto same = [](double a, double b) {
            return FormatFixed(a, 4, 0) == FormatFixed(b, 4, 0);
        };
        const bool tieBreak = (first != rows.begin() && same(std::prev(first)->value, v)) ||
                              (end != rows.end() && same(v, end->value));
        ASSERT_EQ(board.TieBreakAt(i), tieBreak) << "step " << step << ", row " << i;
    }
}

class BoardModel : public testing::TestWithParam<std::tuple<Ties, unsigned>> {};

TEST_P(BoardModel, RanksAsFromScratch) {
    const auto [ties, seed] = GetParam();
    std::mt19937 random(seed);
    Board board(4);
    std::vector<Board::Key> rows;
    std::uint64_t order = 0;
    constexpr int kSteps = 9000;
    for (int step = 0; step < kSteps; ++step) {
        // Up to a few thousand rows, then down to nothing.
        const bool grow = step < kSteps / 2 ? random() % 20 < 17 : random() % 20 < 3;
        if (grow || rows.empty()) {
            // Values a hair apart show the same text and break ties by more digits.
            const double value = double(random() % 40) + (random() % 3 == 0 ? 1e-7 : 0.0);
            const Board::Key key{value, (order += 1 + random() % 3), 0, -1};
            const std::size_t at = board.PositionOf(key);
            ASSERT_FALSE(board.Holds(key));
            board.InsertAt(at, key, ties);
            rows.insert(std::upper_bound(rows.begin(), rows.end(), key, Before), key);
        } else {
            const std::size_t at = random() % rows.size();
            board.RemoveAt(at, ties);
            rows.erase(rows.begin() + std::ptrdiff_t(at));
        }
        if (step % 1500 == 700) {
            std::vector<Board::Key> shuffled = rows;
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            board.Assign(shuffled, ties);
        }
        if (step % 97 == 0 || rows.size() < 3) {
            Expect(board, rows, ties, step);
        }
    }
    Expect(board, rows, ties, kSteps);
}

INSTANTIATE_TEST_SUITE_P(Seeds, BoardModel,
                         testing::Combine(testing::Values(Ties::Competition, Ties::Dense),
                                          testing::Values(1u, 2u)));

} // namespace
