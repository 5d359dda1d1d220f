// Text forms of the sheet's numbers, exact to the last digit and locale-free.
//
// Doubles are rounded twice, as the sheet's texts always were: first to 17 significant digits,
// then that digit string at the last printed place; each step rounds a following 5 up. So 12.125
// with two decimals is "12.13", and 6596 / 69063 * 100 is "9.55070008542925" in "%.15g".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "%u": decimal digits, no sign, no grouping.
std::string FormatUnsigned(std::uint32_t value);

// "%.15g" with the two-step rounding. Plain decimals for 1e-4 <= |value| < 1e15, exponent form
// ("1e+15", "1.5e-05") outside; "inf", "-inf", "nan", "-nan" for the values that are no number.
std::string FormatDouble(double value);

// "%u" reading: leading white space, one optional sign, then at least one digit; the first other
// character ends the number. The digits wrap modulo 2^32 at each step and "-" negates modulo
// 2^32, so "-1" is 4294967295 and "4294967297" is 1. Returns false, leaving value alone, when no
// digit stands where the number begins.
bool ScanUnsigned(const char* text, std::uint32_t& value);

// "%lf" reading: leading white space, then the longest prefix of the form [+-] digits [. digits]
// [(e|E) [+-] digits] with at least one mantissa digit, converted to the nearest double (beyond the
// range: infinity or zero, with the sign). No "inf", "nan" or hexadecimal. Returns false, leaving
// value alone, when no number begins the text.
bool ScanDouble(const char* text, double& value);

// As ScanDouble, but returns the end of the number read, or nullptr when none is read.
const char* ScanDoublePrefix(const char* text, double& value);

// "%d" applied to an unsigned value: the signed 32-bit reading of its bits, so 3000000000 is
// "-1294967296".
std::string FormatSigned32(std::uint32_t bits);

// "%<width>.<decimals>f" with the two-step rounding: left-padded with spaces to width, never cut.
// decimals from 0 to FIXED_DECIMALS_MAX, width from 0 to FIXED_WIDTH_MAX (others are clamped).
std::string FormatFixed(double value, int decimals, int width);

// Writers for building texts in place; each returns the number of bytes written, without NUL.
inline constexpr int FIXED_DECIMALS_MAX = 17;
inline constexpr int FIXED_WIDTH_MAX = 64;
// Room for any fixed text: sign, 309 integer digits, point and decimals; or the padding.
inline constexpr std::size_t FIXED_TEXT_CAPACITY = 1 + 309 + 1 + FIXED_DECIMALS_MAX;
inline constexpr std::size_t DOUBLE_TEXT_CAPACITY = 24; // "-1.23456789012345e-308"
inline constexpr std::size_t INT32_TEXT_CAPACITY = 11;  // "-2147483648"
inline constexpr std::size_t UINT32_TEXT_CAPACITY = 10; // "4294967295"

std::size_t WriteUnsigned(char* out, std::uint32_t value);
std::size_t WriteSigned32(char* out, std::uint32_t bits);
std::size_t WriteDouble(char* out, double value);
std::size_t WriteFixed(char* out, double value, int decimals, int width);
