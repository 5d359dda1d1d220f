// Lines of one result file read and checked into entries and problems, apart from any contest,
// so that large pieces of a file can be read side by side and stored in order.
#pragma once

#include "contest/entry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standings {

// Far longer than any line the score sheet writes (462 bytes at most): a longer line is no result
// line, and readers skip it without holding it whole.
inline constexpr std::size_t kMaxLineBytes = 64 << 10;

struct Problem {
    enum class Kind {
        Warning, // the line counts, but something in it is not what the sheet writes
        Skipped, // the line does not read and counts for nothing
    };
    Kind kind = Kind::Warning;
    Source where;        // part is 0: a problem belongs to its line
    std::string message; // English, UTF-8; titles and names in it converted from code page 932
};

// Lines counted per file; empty lines are not counted.
struct LineCounts {
    std::size_t lines = 0;   // non-empty lines
    std::size_t read = 0;    // lines that gave entries
    std::size_t warned = 0;  // of those, lines with warnings
    std::size_t skipped = 0; // lines that did not read

    LineCounts& operator+=(const LineCounts& other);
};

struct ParsedLines {
    std::vector<Entry> entries; // in line order
    std::vector<Problem> problems;
    // Problems past this many are counted in problemsOver, not kept: a file of garbage would
    // otherwise keep a message for every line of it.
    std::size_t problemRoom = static_cast<std::size_t>(-1);
    std::size_t problemsOver = 0;
    LineCounts counts;
    std::uint32_t lineCount = 0; // lines of the text, empty ones too
};

// Reads the lines of text, numbered from firstLine on, and adds them to parsed. Every line ends
// at a line feed or at the end of text; a carriage return before the line feed is dropped. A line
// longer than kMaxLineBytes is skipped.
void ParseLines(FileId file, std::uint32_t firstLine, std::string_view text, ParsedLines& parsed);

// A line that a reader did not keep because it is longer than kMaxLineBytes.
void AddOverlong(FileId file, std::uint32_t line, std::uint64_t bytes, ParsedLines& parsed);

} // namespace standings
