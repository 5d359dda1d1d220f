// Contests for the board's benchmarks: lines made by the score logic from
// random sheets (a fixed seed, so every run reads the same file).
#pragma once

#include "logic/cp932.h"
#include "logic/result_line.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"

#include <cstdio>
#include <random>
#include <string>

namespace quelmar::bench {

class ContestLines {
public:
    explicit ContestLines(unsigned seed = 20261218) : m_random(seed) {}

    // One result line, as the sheet appends it.
    std::string Next() {
        static const char* const kGiven[] = {"太郎", "花子", "翔太", "さくら", "健", "Alex", "Mia"};
        static const char* const kFamily[] = {"山田", "佐藤", "鈴木", "高橋", "田中", "Smith"};
        CScoreSheet sheet;
        for (int slot = 0; slot < 3; ++slot) {
            const int song = int(m_random() % SONG_COUNT);
            sheet.m_slots[slot].nScore =
                std::uint32_t(m_random() % (g_songTable[song].nMaxScore + 1));
            sheet.SelectSong(slot, song);
        }
        const std::string name =
            Utf8ToCp932(std::string(kFamily[m_random() % 6]) + " " + kGiven[m_random() % 7] + " " +
                        std::to_string(++m_count));
        char line[RESULT_LINE_SIZE];
        FormatResultLine(sheet, name.c_str(), line);
        return line;
    }

    // A file of `count` lines at `path`; false when it cannot be written.
    bool Write(const std::string& path, int count) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            return false;
        }
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            const std::string line = Next();
            ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
        }
        return std::fclose(file) == 0 && ok;
    }

private:
    std::mt19937 m_random;
    int m_count = 0;
};

} // namespace quelmar::bench
