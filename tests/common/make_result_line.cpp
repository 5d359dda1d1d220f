// Prints the result line the score sheet writes for a name and three plays, with its line feed,
// so that tests in other languages append real lines: make_result_line NAME SONG SCORE SONG SCORE
// SONG SCORE (songs by list index; the name in UTF-8 is written in code page 932).
#include "logic/cp932.h"
#include "system/process.h"
#include "tests/common/sheet_lines.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Run(int argc, char** argv) {
    if (argc != 8) {
        std::fputs("usage: make_result_line NAME SONG SCORE SONG SCORE SONG SCORE\n", stderr);
        return 2;
    }
    std::array<quelmar::test::Play, 3> plays{};
    for (int i = 0; i < 3; ++i) {
        plays[i].song = std::atoi(argv[2 + 2 * i]);
        plays[i].score = static_cast<std::uint32_t>(std::strtoul(argv[3 + 2 * i], nullptr, 10));
    }
    const std::string line = quelmar::test::LineOf(Utf8ToCp932(argv[1]), plays);
    if (line.empty()) {
        std::fputs("make_result_line: the sheet writes no line for these plays\n", stderr);
        return 1;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

} // namespace

// The name in UTF-8 from the UTF-16 command line on Windows, as on Linux (the narrow one is the
// system's code page, which has no "新人"), and the line feed written as it is, not CR LF.
int main(int argc, char** argv) {
    return quelmar::sys::Utf8Main(argc, argv, Run);
}
