/*
 * Resolves text to an index in g_songTable: digits alone count as the index itself, while anything
 * else is converted to code page 932 and must equal a title byte for byte.
 */
#include "contest/song_name.h"

#include "logic/cp932.h"
#include "logic/song_table.h"

namespace standings {

std::optional<int> FindSong(std::string_view text, std::string& why) {
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
        // Three digits at most reach stoi, so it cannot overflow; longer text, even "0001",
        // becomes SONG_COUNT and is refused.
        const int index = text.size() <= 3 ? std::stoi(std::string(text)) : SONG_COUNT;
        if (index >= SONG_COUNT) {
            why = "no song " + std::string(text) + " in the table (0 to " +
                  std::to_string(SONG_COUNT - 1) + ")";
            return std::nullopt;
        }
        return index;
    }
    const std::string title = Utf8ToCp932(text);
    for (int i = 0; i < SONG_COUNT; ++i) {
        if (!text.empty() && title == g_songTable[i].szTitle) {
            return i;
        }
    }
    why = "no song titled \"" + std::string(text) + "\" in the table";
    return std::nullopt;
}

} // namespace standings
