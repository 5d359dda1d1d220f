// One roulette per slot: while a slot spins, every tick gives it a song drawn from a fixed
// pseudo-random sequence, the same in every run.
#pragma once

#include <cstdint>

class CScoreSheet;

// What the dialog must do with its tick timer after a toggle.
enum TickRequest { TICK_START, TICK_STOP, TICK_NONE };

inline constexpr int ROULETTE_TICK_MS = 10;
inline constexpr int ROULETTE_RAND_MAX = 32767;

class CSongRoulette {
public:
    // TICK_START when the slot begins to spin (also when others spin already), TICK_STOP when it
    // stops as the last one, TICK_NONE when it stops while another still spins.
    TickRequest Toggle(int nSlot);
    // One draw per spinning slot, slot 1's first, each through SelectSong.
    void Tick(CScoreSheet& sheet);
    bool IsSpinning(int nSlot) const;
    // state = state * 214013 + 2531011 (mod 2^32); returns bits 16 to 30, 0 .. ROULETTE_RAND_MAX.
    int NextRandom();

private:
    bool m_bSpinning[3] = {false, false, false};
    std::uint32_t m_nRandState = 1;
};
