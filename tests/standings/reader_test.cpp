/*
 * Score sheet lines are produced by the sheet's own logic, parsed with ReadLine, and the resulting
 * entries judged by CheckEntry. The helpers at the top build sheets, names and scores that are
 * hard to parse. The tests then cover untouched lines, lines damaged by hand, and entries run
 * together on one line. ReadLine reports by its return value, the entry list and a reason text,
 * while CheckEntry reports warnings, a total and whether that total checks. Randomness comes from
 * a generator with a fixed seed, passed by reference, so the order of draws determines the cases.
 */
#include "standings/reader.h"

#include "logic/number_text.h"
#include "sheet_lines.h"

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

// Ideographic space in code page 932, which the sheet writes between the name and the first slot.
// A name may contain it too, so finding it does not prove that the name has ended.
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

// Passes a number through its printed text, losing the digits the text does not hold. back starts
// as value, so a scan that stores nothing returns the input unchanged.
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
    // Order matters: all percentages go through text before the new score is set and recalculated.
    // Slot 0 is therefore rounded again at i = 1 and i = 2, while nothing is rounded after the
    // last Recalculate. The total can thus differ slightly from that of a sheet filled in
    // directly.
    for (int i = 0; i < 3; ++i) {
        for (ScoreSlot& slot : sheet.m_slots) {
            slot.dPercent = RoundTrip(slot.dPercent);
        }
        sheet.m_slots[i].nScore = plays[i].score;
        sheet.Recalculate(i);
    }
    return sheet;
}

// Joins 0 to 39 random pieces; with none the name is empty.
std::string RandomName(std::mt19937& rng) {
    std::string name;
    const int pieces = static_cast<int>(rng() % 40);
    int slots = 0;
    for (int i = 0; i < pieces; ++i) {
        // The slot-like piece is found by its position, second from the end of kPieces, so new
        // pieces must go before it. The count runs over the whole name, not only over neighbours:
        // the third and later picks of index 12 become index 0, "Taro".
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

// Gives 0, the maximum and a huge value one chance in six each, and otherwise a score from 0 to
// max. max must be below 4294967295, or max + 1 would wrap to 0 and the modulo would divide by
// zero.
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
    // Fixed names for the edges: empty, exactly 255 bytes, too long, and 254 bytes plus a two-byte
    // character, where a plain cut at 255 would split the character. The others contain or end in
    // bytes that resemble the separator.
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
        // Even names use the directly filled sheet, odd ones the typed sheet with its rounded
        // percentages.
        const CScoreSheet sheet = n % 2 == 0 ? exact : TypedSheet(plays);
        const std::string line = LineOf(sheet, names[n]);
        SCOPED_TRACE("name " + std::to_string(n) + ": " + line);

        std::vector<ReadEntry> entries;
        std::string why;
        ASSERT_TRUE(ReadLine(line, entries, why)) << why;
        ASSERT_EQ(entries.size(), 1u);
        const ReadEntry& e = entries[0];
        // The name is expected back cut to at most 255 bytes: 300 times "n" returns as 255.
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
        // Only scores above their maximum may warn, one warning each. A complaint about a typed
        // sheet's rounded total would raise the count and fail here.
        EXPECT_EQ(c.warnings.size(), unplayable) << (c.warnings.empty() ? "" : c.warnings[0]);
        for (const std::string& w : c.warnings) {
            EXPECT_NE(w.find("cannot be played"), std::string::npos) << w;
        }
        EXPECT_TRUE(c.totalChecks);
        // Ranked by the exact total, whichever way the sheet got to its printed one.
        EXPECT_EQ(c.total, exact.m_dTotal);
    }
}

// One damaged line and what reading it must give. An empty message demands that there be no
// warnings at all.
struct Damage {
    const char* what;
    std::string line;
    bool reads;          // false: skipped
    std::size_t entries; // when it reads
    const char* message; // a warning (or the reason of a skip) holds this
    bool totalChecks;    // ranked by the exact total
};

// Changes the first match only. A missing pattern fails the test, so a case cannot pass unnoticed
// on an undamaged line.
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
    // Pins the layout the cases below rely on: eight bytes of total, a space, then the name. This
    // is why good.substr(9) starts at "Hanako" and has no total.
    ASSERT_EQ(good.substr(0, 16), " 62.0614 Hanako" + kIdeo.substr(0, 1));
    const std::string t0 = Title(0);
    // Patterns such as " 30000/" include their neighbours so that only the intended field matches.
    // The last column is false where a score, total, maximum or title no longer agrees, but stays
    // true where the numbers still work out, as with a leading zero or a score above the maximum.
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
            // A skipped line must leave no partly read entries behind.
            EXPECT_TRUE(entries.empty());
            EXPECT_NE(why.find(d.message), std::string::npos) << why;
            continue;
        }
        ASSERT_EQ(entries.size(), d.entries);
        // For the line with two entries this checks the second one, Jiro's; elsewhere it is the
        // only entry.
        const standings::Check c = CheckEntry(entries.back());
        EXPECT_EQ(c.totalChecks, d.totalChecks);
        if (*d.message == '\0') {
            EXPECT_TRUE(c.warnings.empty());
            continue;
        }
        // One damage may cause several warnings, so it is enough that one of them holds the
        // message.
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
    std::string line;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // No line feed is added, so each total directly follows the closing bracket of the entry
        // before. The first song equals the index, which shows below that slots stayed with their
        // own names.
        line += LineOf(names[i], {Play{static_cast<int>(i), 100}, Play{9, 200}, Play{61, 300}});
    }
    std::vector<ReadEntry> entries;
    std::string why;
    ASSERT_TRUE(ReadLine(line, entries, why)) << why;
    ASSERT_EQ(entries.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(entries[i].name, names[i]) << i;
        EXPECT_EQ(entries[i].slots[0].song, static_cast<int>(i)) << i;
        EXPECT_TRUE(CheckEntry(entries[i]).warnings.empty()) << i;
    }
}

} // namespace
