/*
 * Pins down the random song picker: the numbers its generator gives, how a draw becomes a song,
 * and what starting or stopping a slot answers. Each test builds its own CSongRoulette, so the
 * draws begin from the same state and can be named in advance. Toggle() chooses which slots spin;
 * Tick() then takes one draw per spinning slot, in slot order, and updates that slot of the
 * CScoreSheet passed to it. The spinning state stays in the roulette and the results in the sheet,
 * so clearing the sheet stops nothing.
 */
#include "logic/song_roulette.h"

#include "logic/score_sheet.h"
#include "logic/song_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SongRoulette, GeneratorStartsFromStateOne) {
    CSongRoulette roulette;
    // Microsoft's C runtime rand() gives the same sequence after srand(1); the songs expected in
    // the other tests derive from it.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (const int value : expected) {
        EXPECT_EQ(roulette.NextRandom(), value);
    }
    for (int i = 0; i < 100000; ++i) {
        const int value = roulette.NextRandom();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, ROULETTE_RAND_MAX);
    }
}

TEST(SongRoulette, FirstDrawsOfARun) {
    CSongRoulette roulette;
    CScoreSheet sheet;
    ASSERT_EQ(roulette.Toggle(0), TICK_START);
    std::vector<int> drawn;
    for (int i = 0; i < 8; ++i) {
        roulette.Tick(sheet);
        drawn.push_back(sheet.m_slots[0].nSong);
    }
    // A draw becomes a song as its remainder by the 62 entries: 18467 = 297 * 62 + 53 gives 53,
    // and 6334 = 102 * 62 + 10 gives 10.
    EXPECT_EQ(drawn, (std::vector<int>{41, 53, 10, 26, 11, 38, 8, 32}));
    EXPECT_EQ(sheet.m_slots[1].nSong, -1);

    CSongRoulette all;
    CScoreSheet three;
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(all.Toggle(slot), TICK_START);
    }
    all.Tick(three);
    EXPECT_EQ(three.m_slots[0].nSong, 41);
    EXPECT_EQ(three.m_slots[1].nSong, 53);
    EXPECT_EQ(three.m_slots[2].nSong, 10);
    EXPECT_EQ(three.m_slots[2].nMax, 72795U);
}

TEST(SongRoulette, ToggleAnswers) {
    CSongRoulette roulette;
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_FALSE(roulette.IsSpinning(slot));
    }
    EXPECT_EQ(roulette.Toggle(0), TICK_START);
    EXPECT_EQ(roulette.Toggle(1), TICK_START) << "a second slot also answers start";
    EXPECT_EQ(roulette.Toggle(2), TICK_START);
    EXPECT_EQ(roulette.Toggle(0), TICK_NONE);
    EXPECT_EQ(roulette.Toggle(1), TICK_NONE);
    EXPECT_TRUE(roulette.IsSpinning(2));
    // Stopping a slot answers TICK_STOP when it was the last one spinning, and TICK_NONE while
    // another still runs.
    EXPECT_EQ(roulette.Toggle(2), TICK_STOP);
    EXPECT_EQ(roulette.Toggle(2), TICK_START);
    EXPECT_EQ(roulette.Toggle(2), TICK_STOP);
}

TEST(SongRoulette, TicksDrawOnlyForSpinningSlots) {
    CSongRoulette roulette;
    CScoreSheet sheet;
    roulette.Toggle(0);
    roulette.Toggle(2);
    roulette.Tick(sheet); // 41 and 53
    EXPECT_EQ(roulette.Toggle(0), TICK_NONE);
    roulette.Tick(sheet); // slot 3 alone: 10
    EXPECT_EQ(sheet.m_slots[0].nSong, 41);
    EXPECT_EQ(sheet.m_slots[2].nSong, 10);
    EXPECT_EQ(roulette.Toggle(2), TICK_STOP);

    // A tick with nothing spinning neither changes the sheet nor uses a draw.
    roulette.Tick(sheet);
    EXPECT_EQ(sheet.m_slots[0].nSong, 41);
    EXPECT_EQ(sheet.m_slots[2].nSong, 10);
    EXPECT_EQ(sheet.m_slots[2].nMax, 72795U);
    roulette.Toggle(1);
    roulette.Tick(sheet);
    // 26 is the fourth draw of the run; had the idle tick used it, this would be 11.
    EXPECT_EQ(sheet.m_slots[1].nSong, 26);
}

TEST(SongRoulette, DrawnSongRecomputesPercentageAndTotal) {
    CSongRoulette roulette;
    CScoreSheet sheet;
    sheet.m_slots[1].nScore = 40000;
    sheet.m_slots[2].nScore = 30000;
    sheet.SelectSong(2, 0);
    const double third = sheet.m_slots[2].dPercent;
    roulette.Toggle(1);
    roulette.Tick(sheet); // song 41
    EXPECT_EQ(sheet.m_slots[1].nMax, g_songTable[41].nMaxScore);
    EXPECT_EQ(sheet.m_slots[1].dPercent, 40000.0 / g_songTable[41].nMaxScore * 100.0);
    EXPECT_EQ(sheet.m_slots[2].dPercent, third);
    // EXPECT_EQ compares doubles exactly, so the grouping of the sum and the multiplication by
    // ONE_THIRD matter: another order could differ in the last bit.
    EXPECT_EQ(sheet.m_dTotal, (0.0 + (sheet.m_slots[1].dPercent + third)) * ONE_THIRD);
    roulette.Tick(sheet); // song 53, the same score against a new maximum
    EXPECT_EQ(sheet.m_slots[1].dPercent, 40000.0 / 93321.0 * 100.0);
}

TEST(SongRoulette, ClearDoesNotStopTheRoulette) {
    CSongRoulette roulette;
    CScoreSheet sheet;
    sheet.m_slots[0].nScore = 5000;
    roulette.Toggle(0);
    roulette.Tick(sheet);
    sheet.Clear();
    EXPECT_TRUE(roulette.IsSpinning(0));
    roulette.Tick(sheet);
    EXPECT_EQ(sheet.m_slots[0].nSong, 53);
    EXPECT_EQ(sheet.m_slots[0].nMax, 93321U);
    EXPECT_EQ(sheet.m_slots[0].dPercent, 0.0);
    EXPECT_EQ(sheet.m_dTotal, 0.0);
}

} // namespace
