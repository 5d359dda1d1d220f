// How the conversions from UTF-8 read their input and pass over what they cannot convert. Shared
// by logic/cp932.cpp and the iconv reference the tests hold it to (tools/cp932_iconv.h), so the
// two can differ only in what the tables say.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace cp932_detail {

// Bytes of the UTF-8 sequence that starts with lead byte `c`.
constexpr std::size_t Utf8Length(unsigned char c) {
    if (c < 0xC0) {
        return 1;
    }
    if (c < 0xE0) {
        return 2;
    }
    return c < 0xF0 ? 3 : 4;
}

// Bytes to pass over for the character at the start of `utf8` (not empty) that could not be
// converted: the lead byte and the continuation bytes that follow it, at most as many as it
// announces, so that a cut-off sequence never takes the next character with it.
constexpr std::size_t Utf8Skip(std::string_view utf8) {
    const std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(utf8[0])), utf8.size());
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(utf8[k]) & 0xC0) != 0x80) {
            return k;
        }
    }
    return n;
}

// The character at the start of `utf8` (not empty) and its length in bytes; a length of 0 for
// bytes that form none (overlong, a surrogate, beyond U+10FFFF, cut off, a stray byte).
struct Utf8Char {
    char32_t c;
    std::size_t length;
};

constexpr Utf8Char ReadUtf8(std::string_view utf8) {
    const auto lead = static_cast<unsigned char>(utf8[0]);
    const std::size_t n = Utf8Length(lead);
    if (lead < 0x80) {
        return {lead, 1};
    }
    if (lead < 0xC2 || lead > 0xF4 || n > utf8.size()) {
        return {0, 0};
    }
    char32_t c = lead & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto next = static_cast<unsigned char>(utf8[i]);
        if ((next & 0xC0) != 0x80) {
            return {0, 0};
        }
        c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return {0, 0};
    }
    return {c, n};
}

// The character at the start of `utf8` (not empty); U+FFFD for bytes that do not form one.
constexpr char32_t DecodeUtf8(std::string_view utf8) {
    const Utf8Char read = ReadUtf8(utf8);
    return read.length == 0 ? char32_t{0xFFFD} : read.c;
}

} // namespace cp932_detail
