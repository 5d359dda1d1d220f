// Code page 932 by glibc's iconv "CP932" itself: the source of the tables tools/make_cp932_table
// writes, and the reference the tests, the fuzzer and the benchmark hold logic/cp932.h to. Linux
// build host only; the program's own readers and writers never call it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cp932_iconv {

// Whether the C library has the converters at all.
bool Available();

// iconv's answer for the whole of `bytes`, converted from its initial state: the bytes it took,
// what it wrote, and errno where it stopped (0 when everything converted). Answers with EBADF
// when there is no converter.
struct Answer {
    std::size_t taken;
    std::string out;
    int error;
};
Answer AskToUtf8(std::string_view cp932);
Answer AskToCp932(std::string_view utf8);

// The conversions of logic/cp932.h done by iconv, with the same replacements where iconv stops:
// U+FFFD for one byte of code page 932, "?" for a UTF-8 character and what cp932_detail::Utf8Skip
// passes over. Without a converter, every character is replaced.
std::string Cp932ToUtf8(std::string_view bytes);
std::string Utf8ToCp932(std::string_view utf8);
std::u32string Cp932MissingChars(std::string_view utf8);

// A code point in UTF-8, as the questions put to iconv spell it: no check of its range.
std::string Utf8(char32_t c);

} // namespace cp932_iconv
