#include "logic/score_sheet.h"

#include "logic/number_text.h"
#include "logic/song_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

namespace {

void ExpectFresh(const CScoreSheet& sheet) {
    for (const ScoreSlot& slot : sheet.m_slots) {
        EXPECT_EQ(slot.nSong, -1);
        EXPECT_EQ(slot.nScore, 0U);
        EXPECT_EQ(slot.nMax, 0U);
        EXPECT_EQ(FormatDouble(slot.dPercent), "0");
        EXPECT_FALSE(std::signbit(slot.dPercent));
    }
    EXPECT_EQ(FormatDouble(sheet.m_dTotal), "0");
    EXPECT_FALSE(sheet.IsComplete());
}

// Songs chosen for all three slots after the scores were entered.
CScoreSheet ScoresThenSongs(const int (&songs)[3], const std::uint32_t (&scores)[3]) {
    CScoreSheet sheet;
    for (int i = 0; i < 3; ++i) {
        sheet.m_slots[i].nScore = scores[i];
        sheet.Recalculate(i);
    }
    for (int i = 0; i < 3; ++i) {
        sheet.SelectSong(i, songs[i]);
    }
    return sheet;
}

// The dialog's ten boxes: every typed score first reads all ten texts back into the sheet, then
// recalculates, then writes all ten texts.
class Boxes {
public:
    explicit Boxes(CScoreSheet& sheet) : m_sheet(sheet) { Write(); }

    void Type(int slot, const std::string& text) {
        m_score[slot] = text;
        Read();
        m_sheet.Recalculate(slot);
        Write();
    }
    void Choose(int slot, int song) {
        m_sheet.SelectSong(slot, song);
        Write();
    }
    std::string Percent(int slot) const { return m_percent[slot]; }
    std::string Total() const { return m_total; }

private:
    void Read() {
        for (int i = 0; i < 3; ++i) {
            if (!ScanUnsigned(m_score[i].c_str(), m_sheet.m_slots[i].nScore)) {
                return;
            }
        }
        for (int i = 0; i < 3; ++i) {
            if (!ScanUnsigned(m_max[i].c_str(), m_sheet.m_slots[i].nMax)) {
                return;
            }
        }
        for (int i = 0; i < 3; ++i) {
            if (!ScanDouble(m_percent[i].c_str(), m_sheet.m_slots[i].dPercent)) {
                return;
            }
        }
        ScanDouble(m_total.c_str(), m_sheet.m_dTotal);
    }
    void Write() {
        for (int i = 0; i < 3; ++i) {
            m_score[i] = FormatUnsigned(m_sheet.m_slots[i].nScore);
            m_max[i] = FormatUnsigned(m_sheet.m_slots[i].nMax);
            m_percent[i] = FormatDouble(m_sheet.m_slots[i].dPercent);
        }
        m_total = FormatDouble(m_sheet.m_dTotal);
    }

    CScoreSheet& m_sheet;
    std::string m_score[3], m_max[3], m_percent[3], m_total;
};

TEST(ScoreSheet, FreshAndClearedSheetsAreEmpty) {
    CScoreSheet sheet;
    ExpectFresh(sheet);
    sheet = ScoresThenSongs({43, 32, 0}, {1000, 2000, 3000});
    ASSERT_TRUE(sheet.IsComplete());
    sheet.Clear();
    ExpectFresh(sheet);
}

TEST(ScoreSheet, ONE_THIRDIsTheNearestDouble) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ONE_THIRD), 0x3FD5555555555555ULL);
    EXPECT_EQ(ONE_THIRD, 1.0 / 3.0);
}

struct PercentCase {
    int song;
    std::uint32_t score;
    const char* percent;
};

TEST(ScoreSheet, PercentOfOneSlotOnTheRealTable) {
    const PercentCase cases[] = {
        {0, 0, "0"},
        {0, 69063, "100"},
        {0, 70000, "101.356732258952"},
        {0, 2147483648U, "3109456.07344019"},
        {0, 48000, "69.5017592632813"},
        {0, 6596, "9.55070008542925"},
        {32, 4294967295U, "17466316.7751118"},
        {43, 1, "0.000749400479616307"},
    };
    for (const auto& c : cases) {
        CScoreSheet sheet;
        sheet.m_slots[1].nScore = c.score;
        sheet.SelectSong(1, c.song);
        EXPECT_EQ(sheet.m_slots[1].nMax, g_songTable[c.song].nMaxScore);
        EXPECT_EQ(FormatDouble(sheet.m_slots[1].dPercent), c.percent) << c.song << " " << c.score;
    }
}

TEST(ScoreSheet, TotalsOnTheRealTable) {
    EXPECT_EQ(ScoresThenSongs({0, 0, 0}, {69063, 69063, 69063}).m_dTotal, 100.0);
    EXPECT_EQ(FormatDouble(
                  ScoresThenSongs({32, 32, 32}, {4294967295U, 4294967295U, 4294967295U}).m_dTotal),
              "17466316.7751118");
    EXPECT_EQ(FormatDouble(ScoresThenSongs({43, 0, 0}, {1, 0, 0}).m_dTotal),
              "0.000249800159872102");
}

TEST(ScoreSheet, DividesBeforeMultiplying) {
    CScoreSheet sheet;
    sheet.m_slots[0].nScore = 48000;
    sheet.SelectSong(0, 0);
    EXPECT_EQ(FormatDouble(sheet.m_slots[0].dPercent), "69.5017592632813");
    EXPECT_EQ(FormatDouble(48000.0 * 100.0 / 69063.0), "69.5017592632814");
}

TEST(ScoreSheet, AddsFromSlotThreeToSlotOne) {
    const CScoreSheet sheet = ScoresThenSongs({39, 15, 38}, {35918, 19072, 61614});
    ASSERT_EQ(sheet.m_slots[0].nMax, 72173U);
    ASSERT_EQ(sheet.m_slots[1].nMax, 57867U);
    ASSERT_EQ(sheet.m_slots[2].nMax, 68441U);
    EXPECT_EQ(FormatDouble(sheet.m_slots[0].dPercent), "49.7665331910825");
    EXPECT_EQ(FormatDouble(sheet.m_slots[1].dPercent), "32.9583354934591");
    EXPECT_EQ(FormatDouble(sheet.m_slots[2].dPercent), "90.024985023597");
    EXPECT_EQ(FormatDouble(sheet.m_dTotal), "57.5832845693796");
    const double p[3] = {sheet.m_slots[0].dPercent, sheet.m_slots[1].dPercent,
                         sheet.m_slots[2].dPercent};
    EXPECT_EQ(FormatDouble((p[0] + p[1] + p[2]) * ONE_THIRD), "57.5832845693795");
}

TEST(ScoreSheet, MultipliesByONE_THIRDRatherThanDividing) {
    const CScoreSheet sheet = ScoresThenSongs({26, 44, 10}, {58305, 16606, 17333});
    ASSERT_EQ(sheet.m_slots[0].nMax, 73417U);
    ASSERT_EQ(sheet.m_slots[1].nMax, 83991U);
    ASSERT_EQ(sheet.m_slots[2].nMax, 72795U);
    EXPECT_EQ(FormatDouble(sheet.m_dTotal), "40.9993595822779");
    const double sum =
        sheet.m_slots[0].dPercent + (sheet.m_slots[1].dPercent + sheet.m_slots[2].dPercent);
    EXPECT_EQ(FormatDouble(sum / 3), "40.999359582278");

    CScoreSheet ten;
    ten.m_slots[0].dPercent = 10.0;
    ten.UpdateTotal();
    EXPECT_EQ(ten.m_dTotal, 3.333333333333333);
    EXPECT_EQ(10.0 / 3, 3.3333333333333335);
    EXPECT_NE(ten.m_dTotal, 10.0 / 3);
}

TEST(ScoreSheet, TypedScoresGoThroughTheTexts) {
    CScoreSheet songsFirst;
    Boxes boxes(songsFirst);
    for (int i = 0; i < 3; ++i) {
        boxes.Choose(i, 0);
    }
    boxes.Type(0, "30000");
    boxes.Type(1, "30000");
    boxes.Type(2, "20000");
    EXPECT_EQ(boxes.Percent(0), "43.4385995395508");
    EXPECT_EQ(boxes.Percent(1), "43.4385995395508");
    EXPECT_EQ(boxes.Percent(2), "28.9590663597006");
    EXPECT_EQ(boxes.Total(), "38.6120884796007");

    CScoreSheet scoresFirst;
    Boxes later(scoresFirst);
    later.Type(0, "30000");
    later.Type(1, "30000");
    later.Type(2, "20000");
    EXPECT_EQ(later.Percent(0), "0") << "no song yet, no percentage";
    for (int i = 0; i < 3; ++i) {
        later.Choose(i, 0);
    }
    EXPECT_EQ(later.Total(), "38.6120884796008");
}

TEST(ScoreSheet, TypedTextsReadByTheScoreRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"-1", "4294967295"}, {"4294967296", "0"}, {"007", "7"}, {"12abc", "12"}};
    for (const auto& [typed, shown] : cases) {
        CScoreSheet sheet;
        Boxes boxes(sheet);
        boxes.Type(0, typed);
        EXPECT_EQ(FormatUnsigned(sheet.m_slots[0].nScore), shown) << typed;
    }
    // A box emptied does not read: the slot keeps its score and is recalculated with it.
    CScoreSheet sheet;
    Boxes boxes(sheet);
    boxes.Choose(0, 0);
    boxes.Type(0, "48000");
    boxes.Type(0, "");
    EXPECT_EQ(sheet.m_slots[0].nScore, 48000U);
    EXPECT_EQ(boxes.Percent(0), "69.5017592632813");
}

TEST(ScoreSheet, ScoreBeforeSongCountsOnceTheSongIsChosen) {
    CScoreSheet sheet;
    sheet.m_slots[2].nScore = 69063;
    sheet.Recalculate(2);
    EXPECT_EQ(sheet.m_slots[2].dPercent, 0.0);
    sheet.SelectSong(2, 0);
    EXPECT_EQ(sheet.m_slots[2].dPercent, 100.0);
    EXPECT_EQ(sheet.m_slots[2].nScore, 69063U);
}

TEST(ScoreSheet, SongOutsideTheTableIsNoSong) {
    for (const int song : {-1, 62, 1000, -2, INT32_MIN}) {
        CScoreSheet sheet = ScoresThenSongs({0, 0, 0}, {30000, 30000, 30000});
        const double kept = sheet.m_slots[1].dPercent;
        sheet.m_slots[0].dPercent = 99.0; // shows that the total is recomputed
        sheet.SelectSong(1, song);
        EXPECT_EQ(sheet.m_slots[1].nSong, -1) << song;
        EXPECT_EQ(sheet.m_slots[1].nMax, 0U) << song;
        EXPECT_EQ(sheet.m_slots[1].dPercent, kept) << song;
        EXPECT_EQ(sheet.m_dTotal, (99.0 + (kept + sheet.m_slots[2].dPercent)) * ONE_THIRD) << song;
        EXPECT_FALSE(sheet.IsComplete());
    }
}

TEST(ScoreSheet, SongsShareMaximaAcrossVariants) {
    const CScoreSheet sheet = ScoresThenSongs({1, 7, 22}, {50000, 50000, 50000});
    EXPECT_EQ(sheet.m_slots[0].nMax, 77771U);
    EXPECT_EQ(sheet.m_slots[0].dPercent, sheet.m_slots[1].dPercent);
    EXPECT_EQ(sheet.m_slots[2].nMax, 72484U);
    const CScoreSheet versions = ScoresThenSongs({23, 24, 24}, {1, 1, 1});
    EXPECT_EQ(versions.m_slots[0].nMax, 53202U);
    EXPECT_EQ(versions.m_slots[1].nMax, 53202U);
    EXPECT_EQ(versions.m_slots[2].nSong, 24) << "the same song may be in two slots";
    EXPECT_TRUE(versions.IsComplete());
}

TEST(ScoreSheet, CompleteOnlyWithThreeSongs) {
    const int songs[][3] = {{-1, -1, -1}, {0, -1, -1}, {-1, 0, 0},
                            {0, -1, 0},   {0, 0, -1},  {61, 0, 43}};
    for (const auto& s : songs) {
        CScoreSheet sheet;
        for (int i = 0; i < 3; ++i) {
            sheet.SelectSong(i, s[i]);
        }
        EXPECT_EQ(sheet.IsComplete(), s[0] != -1 && s[1] != -1 && s[2] != -1);
    }
}

} // namespace
