#include "logic/result_line.h"

#include "logic/number_text.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

const std::string kIdeo = "\x81\x40";

// A table whose first three entries are titled A, B and C.
struct LetterTable {
    SONG_ENTRY entries[SONG_COUNT] = {};
    LetterTable() {
        for (int i = 0; i < SONG_COUNT; ++i) {
            entries[i].szTitle[0] = static_cast<char>('A' + i % 26);
            entries[i].nMaxScore = 1;
        }
    }
};

struct Slot {
    std::uint32_t max;
    std::uint32_t score;
    double percent;
};

CScoreSheet Sheet(const Slot (&slots)[3], int firstSong = 0) {
    CScoreSheet sheet;
    for (int i = 0; i < 3; ++i) {
        sheet.m_slots[i] = ScoreSlot{firstSong + i, slots[i].score, slots[i].max, slots[i].percent};
    }
    sheet.UpdateTotal();
    return sheet;
}

// The line as written, up to its NUL; also checks that every byte after it is zero.
std::string Line(const CScoreSheet& sheet, const char* name, const SONG_ENTRY* table = nullptr) {
    std::array<char, RESULT_LINE_SIZE> buf;
    buf.fill('\x55');
    if (table != nullptr) {
        FormatResultLine(sheet, name, buf.data(), table);
    } else {
        FormatResultLine(sheet, name, buf.data());
    }
    const std::size_t n = std::strlen(buf.data());
    EXPECT_TRUE(std::all_of(buf.begin() + static_cast<std::ptrdiff_t>(n), buf.end(),
                            [](char c) { return c == '\0'; }));
    return std::string(buf.data(), n);
}

TEST(ResultLine, WorkedExamples) {
    const LetterTable table;
    const Slot second[3] = {{30000, 3000000000U, 10000000.0}, {40000, 0, 0.0}, {80000, 0, 0.0}};
    const Slot third[3] = {{80000, 9700, 12.125}, {40000, 0, 0.0}, {80000, 0, 0.0}};
    const CScoreSheet sheets[] = {
        Sheet({{50000, 30000, 60.0}, {40000, 30000, 75.0}, {80000, 72000, 90.0}}),
        Sheet(second),
        Sheet(third),
    };
    ASSERT_EQ(sheets[0].m_dTotal, 75.0);
    ASSERT_EQ(sheets[1].m_dTotal, 3333333.333333333);
    ASSERT_EQ(sheets[2].m_dTotal, 4.041666666666666);
    EXPECT_EQ(Line(sheets[0], "ABC", table.entries),
              " 75.0000 ABC" + kIdeo + "A 30000/50000( 60.00)" + kIdeo + "B 30000/40000( 75.00)" +
                  kIdeo + "C 72000/80000( 90.00)\n");
    EXPECT_EQ(Line(sheets[1], "", table.entries),
              "3333333.3333 " + kIdeo + "A -1294967296/30000(10000000.00)" + kIdeo +
                  "B 0/40000(  0.00)" + kIdeo + "C 0/80000(  0.00)\n");
    EXPECT_EQ(Line(sheets[2], "ABC", table.entries),
              "  4.0417 ABC" + kIdeo + "A 9700/80000( 12.13)" + kIdeo + "B 0/40000(  0.00)" +
                  kIdeo + "C 0/80000(  0.00)\n");
}

TEST(ResultLine, IncompleteSheetGivesZeroBytes) {
    for (int missing = 0; missing < 3; ++missing) {
        CScoreSheet sheet;
        for (int i = 0; i < 3; ++i) {
            sheet.m_slots[i].nScore = 1000;
            sheet.SelectSong(i, i == missing ? -1 : 5);
        }
        std::array<char, RESULT_LINE_SIZE> buf;
        buf.fill('x');
        FormatResultLine(sheet, "ABC", buf.data());
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](char c) { return c == '\0'; }))
            << missing;
    }
}

TEST(ResultLine, NameIsAnArgumentNeverTheFormat) {
    const LetterTable table;
    const CScoreSheet sheet = Sheet({{1, 0, 0.0}, {1, 0, 0.0}, {1, 0, 0.0}});
    const std::string line = Line(sheet, "%s%d%n 100%", table.entries);
    EXPECT_EQ(line.substr(0, 21), "  0.0000 %s%d%n 100%" + kIdeo.substr(0, 1));
}

TEST(ResultLine, NameBytesUpTo255) {
    const LetterTable table;
    const CScoreSheet sheet = Sheet({{1, 0, 0.0}, {1, 0, 0.0}, {1, 0, 0.0}});
    const std::string tail =
        kIdeo + "A 0/1(  0.00)" + kIdeo + "B 0/1(  0.00)" + kIdeo + "C 0/1(  0.00)\n";

    const std::string full(255, 'n');
    EXPECT_EQ(Line(sheet, full.c_str(), table.entries), "  0.0000 " + full + tail);
    // A longer name than the caller should pass is cut at 255 bytes all the same.
    const std::string longer(300, 'n');
    EXPECT_EQ(Line(sheet, longer.c_str(), table.entries), "  0.0000 " + full + tail);
    // A cut just after a lead byte drops it: no half character reaches the file.
    const std::string split = std::string(254, 'n') + "\x82\xA0";
    EXPECT_EQ(Line(sheet, split.c_str(), table.entries),
              "  0.0000 " + std::string(254, 'n') + tail);
    // Space and ideographic space inside the name look like the separators.
    EXPECT_EQ(Line(sheet, ("a b" + kIdeo + "c").c_str(), table.entries),
              "  0.0000 a b" + kIdeo + "c" + tail);
}

TEST(ResultLine, RealTitlesAndScoresAsTheSheetHoldsThem) {
    CScoreSheet sheet;
    const std::uint32_t scores[3] = {2147483648U, 4294967295U, 0};
    const int songs[3] = {43, 43, 32};
    for (int i = 0; i < 3; ++i) {
        sheet.m_slots[i].nScore = scores[i];
        sheet.SelectSong(i, songs[i]);
    }
    const std::string a = g_songTable[43].szTitle;
    const std::string c = g_songTable[32].szTitle;
    EXPECT_EQ(Line(sheet, "Name"), "1609325.2755 Name" + kIdeo + a +
                                       " -2147483648/133440(1609325.28)" + kIdeo + a +
                                       " -1/133440(3218650.55)" + kIdeo + c + " 0/24590(  0.00)\n");

    // Nothing is recomputed: a percentage that does not fit its score is printed as held.
    sheet.m_slots[2].dPercent = 99.995;
    sheet.m_dTotal = 0.00005;
    const std::string line = Line(sheet, "Name");
    EXPECT_EQ(line.substr(0, 8), "  0.0001");
    EXPECT_NE(line.find(" 0/24590(100.00)\n"), std::string::npos);
    EXPECT_EQ(sheet.m_slots[2].dPercent, 99.995) << "the sheet is not changed";
}

TEST(ResultLine, LongestLinesStayInsideTheBound) {
    const std::string name(255, '\x88'); // lead bytes: the cut keeps 254 of them
    std::size_t longest = 0;
    for (int song = 0; song < SONG_COUNT; ++song) {
        for (const std::uint32_t score : {2147483648U, 4294967295U}) {
            CScoreSheet sheet;
            for (int i = 0; i < 3; ++i) {
                sheet.m_slots[i].nScore = score;
                sheet.SelectSong(i, i == 0 ? 32 : song);
            }
            longest = std::max(longest, Line(sheet, std::string(255, 'n').c_str()).size());
            EXPECT_EQ(Line(sheet, name.c_str()).size(), Line(sheet, "").size() + 254);
        }
    }
    EXPECT_LE(longest, 462U);
}

TEST(ResultLine, ValuesNoOperationGivesNeverOverrunTheBuffer) {
    CScoreSheet sheet;
    for (int i = 0; i < 3; ++i) {
        sheet.SelectSong(i, 0);
    }
    // Four texts of 300 digits do not fit 1024 bytes.
    for (ScoreSlot& slot : sheet.m_slots) {
        slot.dPercent = 1e300;
    }
    sheet.m_dTotal = 1e300;
    EXPECT_EQ(Line(sheet, "x"), "");
    CScoreSheet outside;
    for (int i = 0; i < 3; ++i) {
        outside.SelectSong(i, 0);
    }
    outside.m_slots[2].nSong = SONG_COUNT;
    EXPECT_EQ(Line(outside, "x"), "");
    // One wide percentage still fits.
    sheet.Clear();
    for (int i = 0; i < 3; ++i) {
        sheet.SelectSong(i, 0);
    }
    sheet.m_slots[1].dPercent = 1e200;
    sheet.m_dTotal = 1.0;
    const std::string wide = Line(sheet, "x");
    std::string percent = "(";
    percent += FormatFixed(1e200, 2, 6);
    percent += ')';
    EXPECT_NE(wide.find(percent), std::string::npos);
    EXPECT_EQ(wide.back(), '\n');
}

struct FitCase {
    const char* label;
    std::string text;
    std::size_t maxBytes;
    std::size_t fit;
};

TEST(Cp932FitLength, NeverEndsInALoneLeadByte) {
    const FitCase cases[] = {
        {"short ASCII", "abc", 255, 3},
        {"ASCII cut", std::string(300, 'a'), 255, 255},
        {"pair fits", std::string(253, 'a') + "\x82\xA0", 255, 255},
        {"pair split by the cut", std::string(254, 'a') + "\x82\xA0", 255, 254},
        {"high lead byte split", std::string(254, 'a') + "\xFC\x40", 255, 254},
        {"trail byte that looks like a lead", "a\x81\x81", 3, 3},
        {"lead after such a trail", "\x81\x81\x81\x40", 3, 2},
        {"lone lead at the end of the text", "ab\x81", 255, 2},
        {"half-width katakana are single", "\xB1\xB2\xB3", 2, 2},
        {"0xA0 and 0xFD are single", "\xA0\xFD\xFE", 3, 3},
        {"0x80 is single", "\x80\x80", 1, 1},
        {"nothing fits", "\x81\x40", 1, 0},
        {"empty", "", 255, 0},
        {"no room", "abc", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp932FitLength(c.text.data(), c.text.size(), c.maxBytes), c.fit) << c.label;
    }
}

} // namespace
