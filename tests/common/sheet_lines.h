// Result lines made by the score logic itself, for the standings tests.
#pragma once

#include "logic/result_line.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace quelmar::test {

struct Play {
    int song;
    std::uint32_t score;
};

// The sheet as the dialog leaves it when the scores are typed first and the songs chosen after.
inline CScoreSheet SheetOf(const std::array<Play, 3>& plays) {
    CScoreSheet sheet;
    for (int i = 0; i < 3; ++i) {
        sheet.m_slots[i].nScore = plays[i].score;
        sheet.SelectSong(i, plays[i].song);
    }
    return sheet;
}

// The line the sheet writes, without its line feed.
inline std::string LineOf(const CScoreSheet& sheet, const std::string& name) {
    std::array<char, RESULT_LINE_SIZE> buf{};
    FormatResultLine(sheet, name.c_str(), buf.data());
    std::string line(buf.data(), std::strlen(buf.data()));
    if (!line.empty()) {
        line.pop_back();
    }
    return line;
}

inline std::string LineOf(const std::string& name, const std::array<Play, 3>& plays) {
    return LineOf(SheetOf(plays), name);
}

inline std::string Title(int song) {
    return g_songTable[song].szTitle;
}

} // namespace quelmar::test
