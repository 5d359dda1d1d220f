#include "standings/names.h"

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

Names::Change Names::Add(const std::deque<Entry>& entries, std::uint32_t index, Entries policy) {
    if (policy == Entries::All) {
        return {true, std::nullopt};
    }
    const auto [it, fresh] = standing_.try_emplace(entries[index].Name(), index);
    if (fresh) {
        return {true, std::nullopt};
    }
    if (!StandsBefore(entries[index], entries[it->second], policy)) {
        return {false, std::nullopt};
    }
    const std::uint32_t replaced = it->second;
    it->second = index;
    return {true, replaced};
}

void Names::Choose(std::deque<Entry>& entries, Entries policy) {
    standing_.clear();
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        Add(entries, i, policy);
        entries[i].SetStanding(policy == Entries::All);
    }
    for (const auto& [name, index] : standing_) {
        entries[index].SetStanding(true);
    }
}

} // namespace standings
