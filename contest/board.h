// One ranked board of a contest, the overall standings or one song's: its rows in rank order
// and their ranks, kept right as rows come and go.
#pragma once

#include "contest/entry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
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

    std::size_t Size() const { return keys_.size(); }
    const Key& At(std::size_t position) const { return keys_[position]; }
    std::uint32_t RankAt(std::size_t position) const { return ranks_[position]; }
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
    void RankAll(Ties ties);
    void ShiftRanksBelow(std::size_t position, double value, int by);
    bool SameText(double a, double b) const;

    int decimals_;
    std::vector<Key> keys_;
    std::vector<std::uint32_t> ranks_;
};

} // namespace standings
