#include "logic/cp932.h"
#include "logic/cp932_detail.h"
#include "logic/cp932_table.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

// The tables are iconv's answers, written at build time (logic/cp932_table.h); nothing here asks
// the C library, so the conversions are the same on every system and cost nothing before their
// first byte.

namespace {

using cp932_detail::DecodeUtf8;
using cp932_detail::ReadUtf8;
using cp932_detail::Utf8Char;
using cp932_detail::Utf8Skip;
using cp932_table::Code;
using cp932_table::kEnd;
using cp932_table::kLead;
using cp932_table::kLeadShift;
using cp932_table::kReplaced;
using cp932_table::kRow;
using cp932_table::kSizeMask;
using cp932_table::kSizeShift;
using cp932_table::kTakesTwo;
using cp932_table::kTakesTwoShift;
using cp932_table::Step;

bool IsAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The step at bytes[i], i < bytes.size(), and the bytes it takes unless it is flagged replaced.
// Whether a byte is a lead byte is as random as the text, so both answers are looked up and one
// is kept without a branch; and how far to go on comes from the first byte alone, so that the
// next step need not wait for the pair table.
std::size_t Taken(Step step) {
    return 1 + ((step & kTakesTwo) >> kTakesTwoShift);
}

struct Look {
    Step step;
    std::size_t taken;
};

Look LookAt(std::string_view bytes, std::size_t i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const std::size_t next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : kEnd;
    const Step single = cp932_table::kSingle[b];
    const Step pair = cp932_table::kPairs[std::size_t{cp932_table::kRowOf[b]} * kRow + next];
    const Step isLead = Step{0} - ((single & kLead) >> kLeadShift);
    return {single ^ ((single ^ pair) & isLead), Taken(single)};
}

// Writes the step's UTF-8 at `out`, which has room for four bytes, and returns where it ends.
char* Put(char* out, Step step) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &step, sizeof step);
    } else {
        out[0] = static_cast<char>(step & 0xFF);
        out[1] = static_cast<char>(step >> 8 & 0xFF);
        out[2] = static_cast<char>(step >> 16 & 0xFF);
    }
    return out + ((step & kSizeMask) >> kSizeShift);
}

// The code page 932 bytes for a code point; kNotHeld for one it cannot hold.
Code CodeOf(char32_t c) {
    if (c < 0x10000) {
        return cp932_table::kPages[cp932_table::kPageOf[c >> 8]][c & 0xFF];
    }
    const cp932_table::Astral* const end = cp932_table::kAstral + cp932_table::kAstralCount;
    const cp932_table::Astral* const at = std::lower_bound(
        cp932_table::kAstral, end, c,
        [](const cp932_table::Astral& a, char32_t key) { return a.codePoint < key; });
    return at != end && at->codePoint == c ? at->code : cp932_table::kNotHeld;
}

// Walks `utf8` as iconv would: each character the table holds goes out as its bytes; at anything
// else, a character the code page lacks or bytes that form none, `missing` is told the rest of
// the text and the walk passes over what Utf8Skip says. `out`, when not null, has room for
// utf8.size() bytes (no character grows) and the result is written there; returns its end.
template <class Missing>
char* Walk(std::string_view utf8, char* out, Missing missing) {
    for (std::size_t i = 0; i < utf8.size();) {
        const std::string_view rest = utf8.substr(i);
        const Utf8Char read = ReadUtf8(rest);
        const Code code = read.length == 0 ? cp932_table::kNotHeld : CodeOf(read.c);
        if (code == cp932_table::kNotHeld) {
            missing(rest);
            if (out != nullptr) {
                *out++ = '?';
            }
            i += Utf8Skip(rest);
            continue;
        }
        if (out != nullptr && code != cp932_table::kNothing) {
            if (code >= 0x100) {
                *out++ = static_cast<char>(code >> 8);
            }
            *out++ = static_cast<char>(code & 0xFF);
        }
        i += read.length;
    }
    return out;
}

} // namespace

std::string Cp932ToUtf8(std::string_view bytes) {
    // The ASCII range is the same in both; the score boxes take this road.
    if (IsAscii(bytes)) {
        return std::string(bytes);
    }
    // At most three bytes out for each byte in, and one more for the last step's whole store. A
    // name fits on the stack, so that its string is allocated once at its own size.
    constexpr std::size_t kShort = 64;
    char shortOut[kShort * 3 + 1];
    std::string longOut;
    char* const start =
        bytes.size() <= kShort ? shortOut : (longOut.resize(bytes.size() * 3 + 1), longOut.data());
    char* outPtr = start;
    for (std::size_t i = 0; i < bytes.size();) {
        const Look look = LookAt(bytes, i);
        if ((look.step & kReplaced) != 0) [[unlikely]] {
            // A lead byte that forms no character with the next byte takes itself alone.
            outPtr = Put(outPtr, look.step);
            i += Taken(look.step);
            continue;
        }
        outPtr = Put(outPtr, look.step);
        i += look.taken;
    }
    const auto size = static_cast<std::size_t>(outPtr - start);
    if (start == shortOut) {
        return std::string(shortOut, size);
    }
    longOut.resize(size);
    return longOut;
}

bool Cp932IsText(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos) {
        return false;
    }
    if (IsAscii(bytes)) {
        return true;
    }
    // The walk is the conversion's up to the first replacement; past it the steps may be wrong,
    // but the answer is settled.
    Step seen = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const Look look = LookAt(bytes, i);
        seen |= look.step;
        i += look.taken;
    }
    return (seen & kReplaced) == 0;
}

std::string Utf8ToCp932(std::string_view utf8) {
    if (IsAscii(utf8)) {
        return std::string(utf8);
    }
    // No character takes more bytes in code page 932 than in UTF-8, nor does its "?".
    std::string out(utf8.size(), '\0');
    char* const end = Walk(utf8, out.data(), [](std::string_view) {});
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

std::u32string Cp932MissingChars(std::string_view utf8) {
    std::u32string missing;
    if (IsAscii(utf8)) {
        return missing;
    }
    // The same walk as Utf8ToCp932, so that what is listed is exactly what would have become "?".
    Walk(utf8, nullptr, [&missing](std::string_view rest) {
        const char32_t c = DecodeUtf8(rest);
        if (missing.find(c) == std::u32string::npos) {
            missing += c;
        }
    });
    return missing;
}
