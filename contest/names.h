// Which entry stands for each name under the re-entry policy.
#pragma once

#include "contest/entry.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace standings {

// What counts when the same name (the same bytes) was entered more than once.
enum class Entries {
    Latest, // the last entry stands: a re-entry corrects the earlier one
    Best,   // the highest total stands; of equal totals the first
    First,  // the first entry stands
    All,    // every entry ranks on its own
};

// Whether entry a stands rather than b, of the same name.
bool StandsBefore(const Entry& a, const Entry& b, Entries policy);

class Names {
public:
    struct Change {
        bool stands = false;                   // the new entry stands
        std::optional<std::uint32_t> replaced; // the entry that stood for the name before it
    };

    // The entry at index, just added to entries.
    Change Add(const std::deque<Entry>& entries, std::uint32_t index, Entries policy);
    // Everything chosen again, after entries were removed or the policy changed; sets every
    // entry's standing.
    void Choose(std::deque<Entry>& entries, Entries policy);

private:
    // The entry that stands for each name (not used under Entries::All), in a table of open
    // addressing with the names' hashes beside them: a million names cost 16 MB and a probe
    // each, where std::unordered_map cost 56 MB and reading a million lines took 890 ms
    // instead of 330.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = kFree;
    };
    static constexpr std::uint32_t kFree = 0xFFFFFFFF;

    std::size_t Find(const std::deque<Entry>& entries, const Entry& e) const;
    void Grow(std::size_t size);

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

} // namespace standings
