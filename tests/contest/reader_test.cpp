#include "contest/reader.h"

#include "logic/number_text.h"
#include "tests/common/sheet_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using quelmar::test::LineOf;
using quelmar::test::Play;
using quelmar::test::SheetOf;
using quelmar::test::Title;
using standings::CheckEntry;
using standings::ReadEntry;
using standings::ReadLine;

const std::string kIdeo = "\x81\x40";

// Pieces of names that look like the line's own separators and numbers, in code page 932.
const std::vector<std::string> kPieces = {
    "Taro",
    " ",
    kIdeo,
    "123",
    "/",
    "(",
    ")",
    "4294967295",
    "\x81\x81", // "＝": its trail byte is 0x81, an ideographic space's lead
    "\x83\x40", // "ァ": its trail byte is 0x40, an ideographic space's trail
    "\x82\xA0", // "あ"
    "\xB1",     // half-width katakana, one byte
    kIdeo + Title(26) + " 1/2(  3.00)", // looks like a slot
    "75.0000 ",                         // looks like a total
};

double RoundTrip(double value) {
    double back = value;
    ScanDouble(FormatDouble(value).c_str(), back);
    return back;
}

// As the dialog leaves the sheet when the songs are chosen first and the scores typed after:
// every typed score reads all percentage boxes back in first.
CScoreSheet TypedSheet(const std::array<Play, 3>& plays) {
    CScoreSheet sheet;
    for (int i = 0; i < 3; ++i) {
        sheet.SelectSong(i, plays[i].song);
    }
    for (int i = 0; i < 3; ++i) {
        for (ScoreSlot& slot : sheet.m_slots) {
            slot.dPercent = RoundTrip(slot.dPercent);
        }
        sheet.m_slots[i].nScore = plays[i].score;
        sheet.Recalculate(i);
    }
    return sheet;
}

std::string RandomName(std::mt19937& rng) {
    std::string name;
    const int pieces = static_cast<int>(rng() % 40);
    int slots = 0;
    for (int i = 0; i < pieces; ++i) {
        std::size_t p = rng() % kPieces.size();
        // Three slot-like pieces in a row behind a total-like one would make up a whole entry,
        // which is read as two entries by design.
        if (p == kPieces.size() - 2 && ++slots > 2) {
            p = 0;
        }
        name += kPieces[p];
    }
    return name;
}

std::uint32_t RandomScore(std::mt19937& rng, std::uint32_t max) {
    switch (rng() % 6) {
    case 0:
        return 0;
    case 1:
        return max;
    case 2:
        return 2147483648U + rng() % 2147483648U; // above 2^31: written negative
    default:
        return rng() % (max + 1);
    }
}

TEST(Reader, EveryLineTheSheetWritesReadsBackAndChecks) {
    std::mt19937 rng(9);
    std::vector<std::string> names = {"",
                                      std::string(255, 'n'),
                                      std::string(300, 'n'),
                                      std::string(254, 'n') + "\x82\xA0",
                                      "a b" + kIdeo + "c",
                                      "\x81\x81",
                                      "x\x83\x40",
                                      kIdeo,
                                      ")" + kIdeo};
    for (int i = 0; i < 3000; ++i) {
        names.push_back(RandomName(rng));
    }
    for (std::size_t n = 0; n < names.size(); ++n) {
        std::array<Play, 3> plays{};
        for (Play& p : plays) {
            p.song = static_cast<int>(rng() % SONG_COUNT);
            p.score = RandomScore(rng, g_songTable[p.song].nMaxScore);
        }
        const CScoreSheet exact = SheetOf(plays);
        const CScoreSheet sheet = n % 2 == 0 ? exact : TypedSheet(plays);
        const std::string line = LineOf(sheet, names[n]);
        SCOPED_TRACE("name " + std::to_string(n) + ": " + line);

        std::vector<ReadEntry> entries;
        std::string why;
        ASSERT_TRUE(ReadLine(line, entries, why)) << why;
        ASSERT_EQ(entries.size(), 1u);
        const ReadEntry& e = entries[0];
        const std::size_t kept = Cp932FitLength(names[n].data(), names[n].size(), 255);
        EXPECT_EQ(e.name, names[n].substr(0, kept));
        std::size_t unplayable = 0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(e.slots[k].song, plays[k].song);
            EXPECT_EQ(e.slots[k].score, plays[k].score);
            EXPECT_EQ(e.slots[k].max, g_songTable[plays[k].song].nMaxScore);
            unplayable += plays[k].score > e.slots[k].max ? 1 : 0;
        }
        const standings::Check c = CheckEntry(e);
        EXPECT_EQ(c.warnings.size(), unplayable) << (c.warnings.empty() ? "" : c.warnings[0]);
        for (const std::string& w : c.warnings) {
            EXPECT_NE(w.find("cannot be played"), std::string::npos) << w;
        }
        EXPECT_TRUE(c.totalChecks);
        // Ranked by the exact total, whichever way the sheet got to its printed one.
        EXPECT_EQ(c.total, exact.m_dTotal);
    }
}

struct Damage {
    const char* what;
    std::string line;
    bool reads;          // false: skipped
    std::size_t entries; // when it reads
    const char* message; // a warning (or the reason of a skip) holds this
    bool totalChecks;    // ranked by the exact total
};

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

TEST(Reader, HandDamagedLinesAreWarnedOrSkippedWithTheirReason) {
    const std::array<Play, 3> plays = {Play{0, 30000}, Play{1, 40000}, Play{2, 50000}};
    const std::string good = LineOf("Hanako", plays);
    const std::string other = LineOf("Jiro", {Play{5, 1}, Play{6, 2}, Play{7, 3}});
    const std::string over = LineOf("Over", {Play{0, 70000}, Play{1, 40000}, Play{2, 50000}});
    ASSERT_EQ(good.substr(0, 16), " 62.0614 Hanako" + kIdeo.substr(0, 1));
    const std::string t0 = Title(0);
    const Damage cases[] = {
        {"changed digit of a score", Replace(good, " 30000/", " 30001/"), true, 1,
         "total 62.0614 is not", false},
        {"changed digit of the total", Replace(good, "62.0614", "62.0615"), true, 1,
         "total 62.0615 is not 62.0614", false},
        {"wrong maximum", Replace(good, "/69063(", "/69064("), true, 1,
         "maximum 69064 is not the table's 69063", false},
        {"title not in the table", Replace(good, t0 + " 30000", "Unknown Song 30000"), true, 1,
         "title \"Unknown Song\" is not in the song table", false},
        {"score above the maximum", over, true, 1, "score 70000 is above the maximum 69063", true},
        {"score with a leading zero", Replace(good, " 30000/", " 030000/"), true, 1,
         "score 030000 is not written as the score sheet writes it", true},
        {"two entries on one line", good + other, true, 2, "", true},
        {"name not code page 932", Replace(good, "Hanako", "Han\xFF\x80ko"), true, 1,
         "not code page 932", true},
        {"name of 100,000 bytes", Replace(good, "Hanako", std::string(100000, 'x')), true, 1,
         "the name is 100000 bytes long", true},
        {"cut line", good.substr(0, good.size() - 20), false, 0, "slot 3: no \")\"", false},
        // With no total to find it by, a line behind a cut one keeps the cut one in its name.
        {"cut line in front of a title not in the table",
         good.substr(0, 30) + Replace(other, Title(5) + " 1", "Unknown Song 1"), true, 1,
         "title \"Unknown Song\" is not in the song table", false},
        {"no total", good.substr(9), false, 0, "no total", false},
        {"100,000 bytes of garbage", std::string(100000, '\x81'), false, 0, "slot 3", false},
        {"a UTF-8 line",
         "75.0000 Taro\xE3\x80\x80"
         "A 1/2(50.00)",
         false, 0, "slot 3", false},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::vector<ReadEntry> entries;
        std::string why;
        ASSERT_EQ(ReadLine(d.line, entries, why), d.reads) << why;
        if (!d.reads) {
            EXPECT_TRUE(entries.empty());
            EXPECT_NE(why.find(d.message), std::string::npos) << why;
            continue;
        }
        ASSERT_EQ(entries.size(), d.entries);
        const standings::Check c = CheckEntry(entries.back());
        EXPECT_EQ(c.totalChecks, d.totalChecks);
        if (*d.message == '\0') {
            EXPECT_TRUE(c.warnings.empty());
            continue;
        }
        const bool found = std::any_of(c.warnings.begin(), c.warnings.end(), [&](const auto& w) {
            return w.find(d.message) != std::string::npos;
        });
        EXPECT_TRUE(found) << (c.warnings.empty() ? "no warning" : c.warnings[0]);
    }
}

TEST(Reader, EntriesRunTogetherComeApartWithTheirOwnNames) {
    // The sheet appends behind a last line that lacks its line feed; names that look like
    // totals or slots stay in their names.
    const std::vector<std::string> names = {"A", "", "B 75.0000 C",
                                            kIdeo + Title(3) + " 1/2(  3.00)", "(x) 1.0000 y"};
    // An entry edited by hand (its total changed) still comes apart from the next.
    for (const std::size_t edited : {names.size(), std::size_t{0}, std::size_t{2}}) {
        std::string line;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string one =
                LineOf(names[i], {Play{static_cast<int>(i), 100}, Play{9, 200}, Play{61, 300}});
            if (i == edited) {
                one[7] = one[7] == '9' ? '8' : '9';
            }
            line += one;
        }
        SCOPED_TRACE("edited " + std::to_string(edited) + ": " + line);
        std::vector<ReadEntry> entries;
        std::string why;
        ASSERT_TRUE(ReadLine(line, entries, why)) << why;
        ASSERT_EQ(entries.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(entries[i].name, names[i]) << i;
            EXPECT_EQ(entries[i].slots[0].song, static_cast<int>(i)) << i;
            EXPECT_TRUE(entries[i].skipped.empty()) << i;
            EXPECT_EQ(CheckEntry(entries[i]).totalChecks, i != edited) << i;
        }
    }
}

// A crash leaves a result file's last line cut short, without its line feed, and the sheet's
// next line is appended right behind it. Whatever the cut, the bytes of the torn line are
// skipped and the line behind them reads whole; entries in front of the torn line keep theirs.
TEST(Reader, LineCutShortIsSkippedAndTheLineAppendedBehindItReadsWhole) {
    const std::string hanako = LineOf("Hanako", {Play{0, 30000}, Play{1, 40000}, Play{2, 50000}});
    const std::string jiro = LineOf("Jiro", {Play{5, 1}, Play{6, 2}, Play{7, 3}});
    const std::string digits = LineOf("B 75.0000 C" + kIdeo + Title(3) + " 1/2(  3.00) " + kIdeo,
                                      {Play{3, 60000}, Play{9, 200}, Play{61, 300}});
    const std::string hundred = LineOf("Full", {Play{0, 69063}, Play{1, 0}, Play{2, 0}});
    ASSERT_EQ(hundred.substr(0, 9), " 33.3333 ");
    const std::string small = LineOf("Low", {Play{4, 1}, Play{5, 0}, Play{6, 0}});
    ASSERT_EQ(small.substr(0, 3), "  0");
    // Scores above the maximum: a total of 100 and more has no padding to tell it by.
    const std::string over = LineOf("Over", {Play{0, 300000}, Play{1, 300000}, Play{2, 0}});
    ASSERT_NE(over[0], ' ');
    struct Torn {
        const char* what;
        std::string before; // whole entries in front of the torn line, without line feeds
        std::string torn;   // cut at every length
        std::string next;   // the line appended behind it
    };
    const Torn cases[] = {
        {"another contestant's line", "", hanako, jiro},
        {"the same line saved again", "", hanako, hanako},
        {"a name of digits, spaces and slot-like text", "", jiro, digits},
        {"a total padded with two spaces", "", hanako, small},
        {"a total without padding", "", hanako, over},
        {"behind a whole entry", jiro, hanako, digits},
    };
    for (const Torn& c : cases) {
        std::vector<ReadEntry> alone;
        std::string whyAlone;
        ASSERT_TRUE(ReadLine(c.next, alone, whyAlone)) << whyAlone;
        for (std::size_t cut = 1; cut < c.torn.size(); ++cut) {
            const std::string line = c.before + c.torn.substr(0, cut) + c.next;
            SCOPED_TRACE(std::string(c.what) + ", cut at " + std::to_string(cut) + ": " + line);
            std::vector<ReadEntry> entries;
            std::string why;
            ASSERT_TRUE(ReadLine(line, entries, why)) << why;
            ASSERT_EQ(entries.size(), c.before.empty() ? 1u : 2u);
            const ReadEntry& e = entries.back();
            EXPECT_EQ(e.skipped, c.torn.substr(0, cut));
            EXPECT_EQ(e.totalText, alone[0].totalText);
            EXPECT_EQ(e.name, alone[0].name);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(e.slots[k].song, alone[0].slots[k].song) << k;
            }
            EXPECT_EQ(CheckEntry(e).warnings, CheckEntry(alone[0]).warnings);
            EXPECT_TRUE(CheckEntry(e).totalChecks);
            if (!c.before.empty()) {
                EXPECT_TRUE(entries[0].skipped.empty());
                EXPECT_TRUE(CheckEntry(entries[0]).warnings.empty());
            }
        }
    }
    // Cut at nothing but its line feed, a line is a whole entry: nothing is skipped.
    std::vector<ReadEntry> entries;
    std::string why;
    ASSERT_TRUE(ReadLine(hanako + jiro, entries, why)) << why;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].skipped.empty() && entries[1].skipped.empty());
}

TEST(Reader, SkippedTornLineIsToldByItsLengthAndStart) {
    const std::string torn =
        LineOf("Hanako", {Play{0, 30000}, Play{1, 40000}, Play{2, 50000}}).substr(0, 60);
    const std::string line = torn + LineOf("Jiro", {Play{5, 1}, Play{6, 2}, Play{7, 3}});
    std::vector<ReadEntry> entries;
    std::string why;
    ASSERT_TRUE(ReadLine(line, entries, why)) << why;
    ASSERT_EQ(entries.size(), 1u);
    const std::string told = standings::SkippedWhy(entries[0]);
    EXPECT_NE(told.find("a line cut short runs into the next: its " + std::to_string(torn.size()) +
                        " bytes \" 62.0614 Hanako\xE3\x80\x80"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("\"... are skipped"), std::string::npos) << told;
}

} // namespace
