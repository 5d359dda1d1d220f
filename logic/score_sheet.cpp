#include "logic/score_sheet.h"

#include "logic/song_table.h"

void CScoreSheet::SelectSong(int nSlot, int nSong) {
    ScoreSlot& slot = m_slots[nSlot];
    if (nSong >= 0 && nSong < SONG_COUNT) {
        slot.nSong = nSong;
        slot.nMax = g_songTable[nSong].nMaxScore;
    } else {
        slot.nSong = -1;
        slot.nMax = 0;
    }
    Recalculate(nSlot);
}

void CScoreSheet::Recalculate(int nSlot) {
    ScoreSlot& slot = m_slots[nSlot];
    if (slot.nMax != 0) {
        // Divide first: multiplying the score by 100 first gives other last bits.
        const double quotient = static_cast<double>(slot.nScore) / static_cast<double>(slot.nMax);
        slot.dPercent = quotient * 100.0;
    }
    UpdateTotal();
}

void CScoreSheet::UpdateTotal() {
    // From slot 3 to slot 1, times ONE_THIRD rather than divided by 3: each shows in the digits.
    const double sum = m_slots[1].dPercent + m_slots[2].dPercent;
    m_dTotal = (m_slots[0].dPercent + sum) * ONE_THIRD;
}

void CScoreSheet::Clear() {
    for (ScoreSlot& slot : m_slots) {
        slot = ScoreSlot{};
    }
    m_dTotal = 0.0;
}

bool CScoreSheet::IsComplete() const {
    return m_slots[0].nSong != -1 && m_slots[1].nSong != -1 && m_slots[2].nSong != -1;
}
