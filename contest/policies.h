// The words that name the ranking policies on a command line (--ties, --entries), shared by
// every program that takes them, so each takes the same words in the same way.
#pragma once

#include "contest/contest.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standings {

// Every word, lowercase, in the order a help text lists them.
const std::vector<std::string>& TiesWordList();
const std::vector<std::string>& EntriesWordList();

// The word of a policy, as the lists hold it.
std::string_view TiesWord(Ties ties);
std::string_view EntriesWord(Entries entries);

// A word in any case ("dense", "Dense", "DENSE"); nullopt for anything else, an empty word too.
std::optional<Ties> ParseTies(std::string_view word);
std::optional<Entries> ParseEntries(std::string_view word);

} // namespace standings
