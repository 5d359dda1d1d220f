/*
 * Translates between policy values and their words through two constant tables, one for each
 * policy type. The public functions only pick the table; the Parse, Word and List templates do the
 * searching and copying, so both types follow the same matching rules.
 */
#include "contest/policies.h"

#include <algorithm>
#include <array>
#include <utility>

namespace standings {

namespace {

// Alphabetical, as the programs' help texts have always listed them.
constexpr std::array<std::pair<std::string_view, Ties>, 2> kTies{{
    {"competition", Ties::Competition},
    {"dense", Ties::Dense},
}};

// The row order is the order of the word list. A policy without a row here could not be parsed,
// and its word would come back empty.
constexpr std::array<std::pair<std::string_view, Entries>, 4> kEntries{{
    {"all", Entries::All},
    {"best", Entries::Best},
    {"first", Entries::First},
    {"latest", Entries::Latest},
}};

// ASCII only: the words are, and a locale must not decide what matches.
bool SameWord(std::string_view a, std::string_view b) {
    // 'D' is 68 and becomes 100, 'd'; bytes outside A to Z stay as they are.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// Only a whole word matches: "lat" does not give Latest.
template <class T, std::size_t N>
std::optional<T> Parse(const std::array<std::pair<std::string_view, T>, N>& words,
                       std::string_view word) {
    for (const auto& [w, value] : words) {
        if (SameWord(w, word)) {
            return value;
        }
    }
    return std::nullopt;
}

// The view returned points at a string literal of the table, so it stays valid after the call.
template <class T, std::size_t N>
std::string_view Word(const std::array<std::pair<std::string_view, T>, N>& words, T value) {
    for (const auto& [w, v] : words) {
        if (v == value) {
            return w;
        }
    }
    return {};
}

template <class T, std::size_t N>
std::vector<std::string> List(const std::array<std::pair<std::string_view, T>, N>& words) {
    std::vector<std::string> list;
    list.reserve(N);
    for (const auto& [w, value] : words) {
        list.emplace_back(w);
    }
    return list;
}

} // namespace

const std::vector<std::string>& TiesWordList() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<std::string> list = List(kTies);
    return list;
}

const std::vector<std::string>& EntriesWordList() {
    static const std::vector<std::string> list = List(kEntries);
    return list;
}

std::string_view TiesWord(Ties ties) {
    return Word(kTies, ties);
}

std::string_view EntriesWord(Entries entries) {
    return Word(kEntries, entries);
}

std::optional<Ties> ParseTies(std::string_view word) {
    return Parse(kTies, word);
}

std::optional<Entries> ParseEntries(std::string_view word) {
    return Parse(kEntries, word);
}

} // namespace standings
