// One contestant's sheet: three song slots and the mean of their percentages. The arithmetic is
// double precision in a fixed order (score / maximum * 100; (p2 + p3 + p1) * ONE_THIRD): the texts
// shown depend on the last bits.
#pragma once

#include <cstdint>

// The double nearest to one third, bit pattern 0x3FD5555555555555.
inline constexpr double ONE_THIRD = 0.3333333333333333;

struct ScoreSlot {
    std::int32_t nSong = -1; // index into g_songTable, -1 for no song
    std::uint32_t nScore = 0;
    std::uint32_t nMax = 0; // the song's maximum; 0 exactly when there is no song
    double dPercent = 0.0;
};

class CScoreSheet {
public:
    // nSlot is 0, 1 or 2. A song outside 0 .. SONG_COUNT - 1 counts as -1, no song: the slot's
    // maximum becomes 0 and its percentage stays as it was.
    void SelectSong(int nSlot, int nSong);
    // The slot's percentage (unchanged without a maximum), then the total.
    void Recalculate(int nSlot);
    void UpdateTotal();
    void Clear();
    // Whether slots 1, 2 and 3 all have a song.
    bool IsComplete() const;

    ScoreSlot m_slots[3];
    double m_dTotal = 0.0;
};
