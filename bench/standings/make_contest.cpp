// Writes a contest file of random sheets and names with the score logic itself:
//   make_contest FILE LINES [SEED]
// Names mix ASCII, kana and kanji (code page 932) and repeat now and then, as re-entries do.

#include "logic/result_line.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_contest FILE LINES [SEED]\n");
        return 2;
    }
    const long lines = std::atol(argv[2]);
    std::mt19937 rng(argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 1);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    // A few double-byte characters: hiragana, katakana, kanji, the ideographic space.
    static const char* const kWide[] = {"\x82\xA0", "\x82\xA9", "\x83\x5E", "\x83\x8D",
                                        "\x8E\x52", "\x93\x63", "\x89\xD4", "\x81\x40"};
    char line[RESULT_LINE_SIZE];
    for (long i = 0; i < lines; ++i) {
        std::string name;
        const int length = 2 + static_cast<int>(rng() % 10);
        for (int k = 0; k < length; ++k) {
            if (rng() % 2 == 0) {
                name += static_cast<char>('a' + rng() % 26);
            } else {
                name += kWide[rng() % (sizeof kWide / sizeof kWide[0])];
            }
        }
        if (rng() % 20 == 0) {
            name = "re-entry " + std::to_string(rng() % 1000);
        }
        CScoreSheet sheet;
        for (int slot = 0; slot < 3; ++slot) {
            const int song = static_cast<int>(rng() % SONG_COUNT);
            sheet.m_slots[slot].nScore =
                static_cast<std::uint32_t>(rng() % (g_songTable[song].nMaxScore + 1));
            sheet.SelectSong(slot, song);
        }
        FormatResultLine(sheet, name.c_str(), line);
        std::fputs(line, out);
    }
    return std::fclose(out) == 0 ? 0 : 2;
}
