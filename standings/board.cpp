#include "standings/board.h"

#include "logic/number_text.h"

#include <algorithm>
#include <limits>

namespace standings {
namespace {

bool Before(const Board::Key& a, const Board::Key& b) {
    if (a.value != b.value) {
        return a.value > b.value;
    }
    if (a.order != b.order) {
        return a.order < b.order;
    }
    return a.slot < b.slot;
}

std::uint64_t OrderOf(Source s) {
    const std::uint64_t file = std::min<std::uint64_t>(s.file, 0xFFFF);
    const std::uint64_t part = std::min<std::uint64_t>(s.part, 0xFFFF);
    return file << 48 | std::uint64_t{s.line} << 16 | part;
}

} // namespace

Board::Key Board::KeyOf(const Entry& e, std::uint32_t index, int slot) {
    return Key{slot < 0 ? e.Total() : e.Percent(slot), OrderOf(e.Where()), index, slot};
}

std::size_t Board::PositionOf(const Key& key) const {
    // The first block whose last row does not stand before the key holds its place.
    const auto block = std::partition_point(
        blocks_.begin(), blocks_.end(), [&](const Block& b) { return Before(b.keys.back(), key); });
    if (block == blocks_.end()) {
        return size_;
    }
    const auto b = static_cast<std::size_t>(block - blocks_.begin());
    return starts_[b] + static_cast<std::size_t>(
                            std::lower_bound(block->keys.begin(), block->keys.end(), key, Before) -
                            block->keys.begin());
}

bool Board::Holds(const Key& key) const {
    const std::size_t at = PositionOf(key);
    return at < size_ && At(at).order == key.order && At(at).slot == key.slot;
}

void Board::CountStarts() {
    starts_.resize(blocks_.size());
    std::size_t start = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        starts_[b] = start;
        start += blocks_[b].keys.size();
    }
}

void Board::InsertAt(std::size_t position, const Key& key, Ties ties) {
    const bool joinsAbove = position > 0 && At(position - 1).value == key.value;
    const bool joinsBelow = position < size_ && At(position).value == key.value;
    std::uint32_t rank = 0;
    if (joinsAbove) {
        rank = RankAt(position - 1);
    } else if (ties == Ties::Competition || position == 0) {
        rank = static_cast<std::uint32_t>(position + 1);
    } else {
        rank = RankAt(position - 1) + 1;
    }
    if (blocks_.empty()) {
        blocks_.emplace_back();
        starts_.assign(1, 0);
    }
    const auto [b, i] = position == size_
                            ? std::pair(blocks_.size() - 1, blocks_.back().keys.size())
                            : Locate(position);
    Block& block = blocks_[b];
    block.keys.insert(block.keys.begin() + static_cast<std::ptrdiff_t>(i), key);
    block.ranks.insert(block.ranks.begin() + static_cast<std::ptrdiff_t>(i), rank - block.offset);
    ++size_;
    if (block.keys.size() >= 2 * kBlockRows) {
        Block half;
        half.keys.assign(block.keys.begin() + kBlockRows, block.keys.end());
        half.ranks.assign(block.ranks.begin() + kBlockRows, block.ranks.end());
        half.offset = block.offset;
        block.keys.resize(kBlockRows);
        block.ranks.resize(kBlockRows);
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(half));
    }
    CountStarts();
    // A competition rank counts the rows above, a dense one the values above.
    if (ties == Ties::Competition || !(joinsAbove || joinsBelow)) {
        ShiftRanksBelow(position, key.value, 1);
    }
}

void Board::RemoveAt(std::size_t position, Ties ties) {
    const double value = At(position).value;
    const bool shared = (position > 0 && At(position - 1).value == value) ||
                        (position + 1 < size_ && At(position + 1).value == value);
    const auto [b, i] = Locate(position);
    Block& block = blocks_[b];
    block.keys.erase(block.keys.begin() + static_cast<std::ptrdiff_t>(i));
    block.ranks.erase(block.ranks.begin() + static_cast<std::ptrdiff_t>(i));
    --size_;
    if (block.keys.empty()) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    }
    CountStarts();
    if (ties == Ties::Competition || !shared) {
        ShiftRanksBelow(position, value, -1);
    }
}

// The rows from `position` on of a lower value than `value` move by `by`; the rows of that value
// keep the rank of the first of them.
void Board::ShiftRanksBelow(std::size_t position, double value, int by) {
    std::size_t first = position;
    while (first < size_ && At(first).value >= value) {
        ++first;
    }
    if (first == size_) {
        return;
    }
    const auto step = static_cast<std::uint32_t>(by);
    const auto [b, i] = Locate(first);
    Block& block = blocks_[b];
    for (std::size_t j = i; j < block.ranks.size(); ++j) {
        block.ranks[j] += step;
    }
    for (std::size_t later = b + 1; later < blocks_.size(); ++later) {
        blocks_[later].offset += step;
    }
}

void Board::Assign(std::vector<Key> keys, Ties ties) {
    std::sort(keys.begin(), keys.end(), Before);
    blocks_.clear();
    size_ = keys.size();
    std::uint32_t rank = 0;
    for (std::size_t at = 0; at < keys.size(); at += kBlockRows) {
        Block& block = blocks_.emplace_back();
        const std::size_t end = std::min(keys.size(), at + kBlockRows);
        block.keys.assign(keys.begin() + static_cast<std::ptrdiff_t>(at),
                          keys.begin() + static_cast<std::ptrdiff_t>(end));
        block.ranks.resize(end - at);
        for (std::size_t i = at; i < end; ++i) {
            if (i == 0) {
                rank = 1;
            } else if (keys[i].value != keys[i - 1].value) {
                rank = ties == Ties::Competition ? static_cast<std::uint32_t>(i + 1) : rank + 1;
            }
            block.ranks[i - at] = rank;
        }
    }
    CountStarts();
}

// a >= b. Texts of values more than a unit of the last place apart differ.
bool Board::SameText(double a, double b) const {
    if (a == b) {
        return true;
    }
    static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4};
    if ((a - b) * kScale[decimals_] > 1.0) {
        return false;
    }
    return FormatFixed(a, decimals_, 0) == FormatFixed(b, decimals_, 0);
}

// Rows of one text lie together, so the rows just outside the run of equal values decide.
bool Board::TieBreakAt(std::size_t position) const {
    const double v = At(position).value;
    const std::size_t first = PositionOf({v, 0, 0, std::numeric_limits<std::int32_t>::min()});
    const std::size_t end = PositionOf({v, std::numeric_limits<std::uint64_t>::max(), 0,
                                        std::numeric_limits<std::int32_t>::max()});
    return (first > 0 && SameText(At(first - 1).value, v)) ||
           (end < size_ && SameText(v, At(end).value));
}

} // namespace standings
