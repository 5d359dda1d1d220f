// The code page 932 tables and how they are laid out. tools/make_cp932_table writes them at build
// time (cp932_table_data.cpp in the build tree) from what glibc's iconv "CP932" does;
// logic/cp932.cpp reads them. Plain constant data, so that no conversion costs anything before its
// first byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cp932_table {

// Code page 932 to UTF-8. What the conversion does at one place of the input: the UTF-8 it writes,
// first byte in the lowest byte of the three, and in the top byte how many bytes it writes and
// takes, and flags. One word, so that a step is picked without a branch and written out with one
// store.
using Step = std::uint32_t;

inline constexpr int kSizeShift = 24;
inline constexpr Step kSizeMask = Step{3} << kSizeShift;
inline constexpr int kTakesTwoShift = 26;
inline constexpr Step kTakesTwo = Step{1} << kTakesTwoShift;
inline constexpr int kLeadShift = 27;
inline constexpr Step kLead = Step{1} << kLeadShift; // the next byte decides: see kPairs
inline constexpr Step kReplaced = Step{1} << 29;     // the step writes U+FFFD

inline constexpr Step kReplacement =
    0xEF | 0xBF << 8 | 0xBD << 16 | Step{3} << kSizeShift | kReplaced;

// A row of kPairs holds the step for each next byte, and last the step for a lead byte cut off at
// the end of the text.
inline constexpr std::size_t kEnd = 256;
inline constexpr std::size_t kRow = kEnd + 1;

// The step for each byte, and for a lead byte (flagged kLead) its row in kPairs; 0 for any other
// byte, whose row 0 is never read as a step.
extern const std::array<Step, 256> kSingle;
extern const std::array<std::uint16_t, 256> kRowOf;
extern const Step kPairs[]; // kRow steps a row

// UTF-8 to code page 932: the bytes iconv writes for a code point. Below 0x100 one byte; above it
// two, the first in the high byte (a lead byte, never 0x00 nor 0xFF).
using Code = std::uint16_t;
inline constexpr Code kNotHeld = 0xFFFF; // iconv cannot convert it: "?"
inline constexpr Code kNothing = 0xFFFE; // iconv takes it and writes nothing

// The Basic Multilingual Plane by pages of 256 code points: a page's row in kPages, row 0 being
// a page where nothing is held.
extern const std::array<std::uint16_t, 256> kPageOf;
extern const std::array<Code, 256> kPages[];

// The few code points above the BMP that iconv takes, in ascending order.
struct Astral {
    char32_t codePoint;
    Code code;
};
extern const Astral kAstral[];
extern const std::size_t kAstralCount;

} // namespace cp932_table
