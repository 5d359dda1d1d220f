// A song named as the programs take it (quelmar-standings --song, the web pages' ?song=): its
// index in the table, or its title exactly as the table has it (UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace standings {

// The song's index; nullopt with why when the table has no such song.
std::optional<int> FindSong(std::string_view text, std::string& why);

} // namespace standings
