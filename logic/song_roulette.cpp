#include "logic/song_roulette.h"

#include "logic/score_sheet.h"
#include "logic/song_table.h"

TickRequest CSongRoulette::Toggle(int nSlot) {
    if (!m_bSpinning[nSlot]) {
        m_bSpinning[nSlot] = true;
        return TICK_START;
    }
    m_bSpinning[nSlot] = false;
    for (const bool spinning : m_bSpinning) {
        if (spinning) {
            return TICK_NONE;
        }
    }
    return TICK_STOP;
}

void CSongRoulette::Tick(CScoreSheet& sheet) {
    for (int slot = 0; slot < 3; ++slot) {
        if (m_bSpinning[slot]) {
            sheet.SelectSong(slot, NextRandom() % SONG_COUNT);
        }
    }
}

bool CSongRoulette::IsSpinning(int nSlot) const {
    return m_bSpinning[nSlot];
}

int CSongRoulette::NextRandom() {
    m_nRandState = m_nRandState * 214013U + 2531011U;
    return static_cast<int>((m_nRandState >> 16) & 0x7FFFU);
}
