// The one line written per contestant, code page 932:
//   "%8.4f %s　%s %d/%d(%6.2f)　%s %d/%d(%6.2f)　%s %d/%d(%6.2f)\n"
// with the total, the name, then per slot the title, score, maximum and percentage; each "　" is
// the ideographic space 0x81 0x40. Scores and maxima are written as signed 32-bit values.
#pragma once

#include <cstddef>

class CScoreSheet;
struct SONG_ENTRY;

inline constexpr std::size_t NAME_SIZE = 256;         // 255 bytes of name and its NUL
inline constexpr std::size_t RESULT_LINE_SIZE = 1024; // no line the data allow exceeds 462 bytes

// Zeroes all RESULT_LINE_SIZE bytes of line, then writes the line and its NUL when the sheet is
// complete; an incomplete sheet leaves the empty text. Only the first 255 bytes of name are used,
// never ending in half a double-byte character. A sheet holding values no operation can give (a
// song outside the table, a percentage whose text would not fit the buffer) also gives the empty
// text, so the buffer is never overrun.
void FormatResultLine(const CScoreSheet& sheet, const char* name, char* line);

// The same, taking the titles from table (SONG_COUNT entries) instead of g_songTable.
void FormatResultLine(const CScoreSheet& sheet, const char* name, char* line,
                      const SONG_ENTRY* table);

// Whether c is the lead byte of a double-byte code page 932 character (0x81-0x9F, 0xE0-0xFC).
// Its trail byte (0x40-0xFC) can look like a lead byte or like ASCII, so text is walked from a
// known character start.
constexpr bool Cp932IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Length of the longest prefix of text[0, length) of at most maxBytes bytes that does not end in
// a lone lead byte (0x81-0x9F, 0xE0-0xFC) of a double-byte code page 932 character. Scans from the
// start, since a trail byte can look like a lead byte.
std::size_t Cp932FitLength(const char* text, std::size_t length, std::size_t maxBytes);
