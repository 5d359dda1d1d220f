// The fixed table of songs: a song is named everywhere by its index here, which is also its
// position in each song list. Titles are code page 932, 3 to 30 bytes, NUL-padded; every maximum
// lies from 24590 (entry 32) to 133440 (entry 43). The data is generated from songs.tsv.
#pragma once

#include <cstdint>

struct SONG_ENTRY {
    char szCode[6]; // two lower-case letters, two digits; never shown or written
    char szTitle[74];
    std::uint32_t nMaxScore; // never 0
};

inline constexpr int SONG_COUNT = 62;

extern const SONG_ENTRY g_songTable[SONG_COUNT];
