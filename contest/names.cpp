/*
 * Keeps, for each name, the index of its standing entry in a hash table. Add offers one entry and
 * reports whether it stands and which one it displaced; Choose empties the table, offers every
 * entry again and then writes the standing flags. The indexes point into the caller's deque, so
 * after a removal they are stale until Choose runs.
 */
#include "contest/names.h"

#include <utility>

namespace standings {

bool StandsBefore(const Entry& a, const Entry& b, Entries policy) {
    switch (policy) {
    case Entries::Latest:
        return a.Where() > b.Where();
    case Entries::First:
        return a.Where() < b.Where();
    case Entries::Best:
        return a.Total() > b.Total() || (a.Total() == b.Total() && a.Where() < b.Where());
    case Entries::All:
        break;
    }
    return false;
}

// The slot of e's name, or the free slot where it goes.
std::size_t Names::Find(const std::deque<Entry>& entries, const Entry& e) const {
    // The slot count is a power of two, so the mask wraps the probe round. Grow must have run
    // first: without a free slot, the search for a new name would never end.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = e.NameHash() & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.entry == kFree || (s.hash == e.NameHash() && entries[s.entry].Name() == e.Name())) {
            return i;
        }
    }
}

// At least twice as many slots as names, so probes stay short.
void Names::Grow(std::size_t size) {
    // 600 names need 1200 slots, so 1024 doubles to 2048.
    std::size_t slots = 1024;
    while (slots < 2 * size) {
        slots *= 2;
    }
    if (slots <= slots_.size()) {
        return;
    }
    std::vector<Slot> old(slots, Slot{});
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.entry != kFree) {
            std::size_t i = s.hash & mask;
            while (slots_[i].entry != kFree) {
                i = (i + 1) & mask;
            }
            slots_[i] = s;
        }
    }
}

Names::Change Names::Add(const std::deque<Entry>& entries, std::uint32_t index, Entries policy) {
    // A withdrawn entry takes no part: the name's other entries are chosen among as without it.
    if (entries[index].Withdrawn()) {
        return {false, std::nullopt};
    }
    if (policy == Entries::All) {
        return {true, std::nullopt};
    }
    // Grown before the lookup, since growing moves the slots that s refers into.
    Grow(used_ + 1);
    const Entry& e = entries[index];
    Slot& s = slots_[Find(entries, e)];
    if (s.entry == kFree) {
        s = Slot{e.NameHash(), index};
        ++used_;
        return {true, std::nullopt};
    }
    if (!StandsBefore(e, entries[s.entry], policy)) {
        return {false, std::nullopt};
    }
    return {true, std::exchange(s.entry, index)};
}

void Names::Choose(std::deque<Entry>& entries, Entries policy) {
    slots_.clear();
    used_ = 0;
    if (policy != Entries::All) {
        Grow(entries.size());
    }
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        Add(entries, i, policy);
        entries[i].SetStanding(policy == Entries::All && !entries[i].Withdrawn());
    }
    // Flags wait until here because a later entry may displace an earlier one in the loop above.
    for (const Slot& s : slots_) {
        if (s.entry != kFree) {
            entries[s.entry].SetStanding(true);
        }
    }
}

} // namespace standings
