// Reading one result line, as the score sheet writes it, back into its values, and checking those
// values against the song table and the sheet's arithmetic.
//
// A line is read from its end: a name may hold spaces, ideographic spaces, digits, slashes and
// brackets, while the three slots behind it have a fixed form and titles from the table. An
// ideographic space (0x81 0x40) counts only where a code page 932 character starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standings {

// One slot as read. The views point into the line given to ReadLine.
struct ReadSlot {
    std::string_view title;       // code page 932 bytes as printed
    int song = -1;                // index into g_songTable; -1 when the title is not in it
    std::string_view scoreText;   // as printed: the signed 32-bit text
    std::string_view maxText;     // as printed
    std::string_view percentText; // as printed, with its padding
    std::uint32_t score = 0;      // the unsigned value behind the text: "-1294967296" is 3000000000
    std::uint32_t max = 0;
    double percent = 0.0; // the printed percentage read as a number
};

struct ReadEntry {
    std::string_view name;      // code page 932 bytes, possibly empty
    std::string_view totalText; // as printed, with its padding
    double total = 0.0;         // the printed total read as a number
    ReadSlot slots[3];
    // The bytes right in front of totalText that were read as nothing: a line cut short (a crash
    // while it was written) that this entry's line was appended to. Empty for most entries.
    std::string_view skipped;
};

// Reads one line (its line feed, and a carriage return before it, already taken off) and appends
// the entries it holds to entries: one, or several when lines ran together for want of a line
// feed. Returns false, appending nothing, and says why in `why` when the line does not read.
//
// A line cut short and the sheet's next line behind it read as that next line's entry, with the
// torn bytes in its `skipped`: the entry starts at the last place in front of its slots where
// the total the sheet prints for them (as CheckEntry works it out) and a space begin. So an entry
// whose slots or total do not check keeps a torn line in its name, and a name that holds the
// entry's own printed total and a space is read from behind them, its front skipped.
bool ReadLine(std::string_view line, std::vector<ReadEntry>& entries, std::string& why);

// The problem to report, skipped, for an entry whose `skipped` is not empty: one sentence in
// English, UTF-8, showing the start of the torn line.
std::string SkippedWhy(const ReadEntry& entry);

// What checking an entry found.
struct Check {
    // The sheet's own values recomputed from the scores; valid where the matching flag is set.
    double total = 0.0;
    double percent[3] = {0.0, 0.0, 0.0};
    bool totalChecks = false; // every slot checks and the printed total is the sheet's
    bool percentChecks[3] = {false, false, false}; // a known title, its maximum, its percentage
    // Whether the printed text is exactly the sheet's text of the value above (and not of a
    // percentage as its box read it back, which can differ in the last digit).
    bool totalAsPrinted = false;
    bool percentAsPrinted[3] = {false, false, false};
    std::vector<std::string> warnings; // one sentence each, in English, UTF-8
};

// Checks an entry against the song table and the sheet's arithmetic: a known title, the table's
// maximum for it, a score that can be played, numbers written as the sheet writes them, the
// printed percentages and total equal to what the sheet computes. An entry with warnings still
// counts, with its printed numbers where its own do not check.
Check CheckEntry(const ReadEntry& entry);

// text without the spaces that pad it on the left.
inline std::string_view TrimPadding(std::string_view text) {
    const std::size_t i = text.find_first_not_of(' ');
    return i == std::string_view::npos ? text.substr(text.size()) : text.substr(i);
}

} // namespace standings
