// Prints the line the score sheet appends for a contestant, made by the score logic itself, for
// the web tests to append to their result files:
//   web_result_line NAME SONG SCORE SONG SCORE SONG SCORE
// NAME is UTF-8 and written in code page 932, as the sheet writes it.

#include "logic/cp932.h"
#include "tests/standings/sheet_lines.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: web_result_line NAME SONG SCORE SONG SCORE SONG SCORE\n");
        return 2;
    }
    std::array<quelmar::test::Play, 3> plays{};
    for (int i = 0; i < 3; ++i) {
        plays[i] = {std::atoi(argv[2 + 2 * i]),
                    static_cast<std::uint32_t>(std::strtoul(argv[3 + 2 * i], nullptr, 10))};
    }
    const std::string line = quelmar::test::LineOf(Utf8ToCp932(argv[1]), plays) + "\n";
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() ? 0 : 2;
}
