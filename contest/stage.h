// A round's stage: the contest's title, and the cut after it, the entries that go on to the
// next round. The cut is counted over the standings' rows as they are, so an entry that leaves
// the board (superseded, or its line taken back) frees its place at once.
#pragma once

#include "contest/contest.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace standings {

// The top `count` rows advance, or the top `count` percent of them (rounded up); rows tied
// with the last one that advances advance too.
struct Cut {
    unsigned count = 0;
    bool percent = false;
};

struct Stage {
    std::string title; // UTF-8; empty for none
    std::optional<Cut> cut;
};

// "8" or "25%"; nullopt with why for anything else (0, a percentage over 100, a sign).
std::optional<Cut> ParseCut(std::string_view text, std::string& why);
// As ParseCut takes it.
std::string CutText(const Cut& cut);

// The title as given, when it is one to show: valid UTF-8 with no control character, at most
// kMaxTitleCharacters characters; nullopt with why otherwise.
inline constexpr std::size_t kMaxTitleCharacters = 100;
std::optional<std::string> CheckTitle(std::string_view text, std::string& why);

// How many rows of the standings advance: the first ones, those tied with the last of them
// included.
std::size_t AdvancingRows(const Contest& contest, const Cut& cut);

} // namespace standings
