// One ranked board of a contest, the overall standings or one song's: its rows in rank order
// and their ranks, kept right as rows come and go.
#pragma once

#include "standings/entry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace standings {

enum class Ties {
    Competition, // 1, 2, 2, 4
    Dense,       // 1, 2, 2, 3
};

class Board {
public:
    // A row's place: value descending, then the order of entry (file, line, part), then slot.
    struct Key {
        double value = 0.0;
        std::uint64_t order = 0;
        std::uint32_t entry = 0; // the contest's index of the entry
        std::int32_t slot = -1;  // the slot that played the song; -1 on the overall board
    };
    // slot -1 for the overall board.
    static Key KeyOf(const Entry& e, std::uint32_t index, int slot);

    // decimals: of the texts the board shows (4 for totals, 2 for percentages).
    explicit Board(int decimals) : decimals_(decimals) {}

    std::size_t Size() const { return size_; }
    const Key& At(std::size_t position) const {
        const auto [block, i] = Locate(position);
        return blocks_[block].keys[i];
    }
    std::uint32_t RankAt(std::size_t position) const {
        const auto [block, i] = Locate(position);
        return blocks_[block].ranks[i] + blocks_[block].offset;
    }
    // Whether a row of another value prints the same text as this one's: then the rows show
    // more digits, so a reader sees why their ranks differ.
    bool TieBreakAt(std::size_t position) const;

    // Where the key stands or would stand.
    std::size_t PositionOf(const Key& key) const;
    bool Holds(const Key& key) const;
    // At PositionOf(key).
    void InsertAt(std::size_t position, const Key& key, Ties ties);
    void RemoveAt(std::size_t position, Ties ties);
    // Every row at once, in any order.
    void Assign(std::vector<Key> keys, Ties ties);

private:
    // The rows in blocks of a thousand or two, so that a row that comes or goes moves the rows
    // of its block, and the ranks below it by the blocks' offsets: in one vector the rows below
    // a new one moved with it, 0.4 ms of an append's 0.95 at 100,000 rows; in blocks 0.14
    // (timed in board_bench's probe; blocks of 256 to 4,096 rows took 0.5 to 0.8 ms in all).
    struct Block {
        std::vector<Key> keys;
        std::vector<std::uint32_t> ranks; // each less offset
        std::uint32_t offset = 0;
    };
    // A block splits in two when it holds twice this.
    static constexpr std::size_t kBlockRows = 1024;

    // The block of a row and its index there.
    std::pair<std::size_t, std::size_t> Locate(std::size_t position) const {
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), position);
        const auto block = static_cast<std::size_t>(after - starts_.begin()) - 1;
        return {block, position - starts_[block]};
    }
    void CountStarts();
    void ShiftRanksBelow(std::size_t position, double value, int by);
    bool SameText(double a, double b) const;

    int decimals_;
    std::vector<Block> blocks_;       // none empty
    std::vector<std::size_t> starts_; // the position of each block's first row
    std::size_t size_ = 0;
};

} // namespace standings
