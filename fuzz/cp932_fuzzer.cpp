// Fuzzes the conversions between code page 932 and UTF-8 that every name and title passes:
// whatever converts comes back unchanged (after the one trip that settles characters the table
// holds twice, such as the wave dash), a character that does not convert becomes the
// replacement while the rest of the text survives, the characters listed as missing are
// exactly those replaced, and no output outgrows its bound. Whatever the input, the tables give
// what iconv gives in both directions, and the text check agrees with the conversion.
//
// Input: one byte choosing the direction and where a missing character goes, then the text.

#include "logic/cp932.h"
#include "tools/cp932_iconv.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok, const char* what, std::string_view text) {
    if (!ok) {
        std::fprintf(stderr, "%s on %zu bytes:", what, text.size());
        for (const char c : text) {
            std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
        }
        std::fprintf(stderr, "\n");
        std::abort();
    }
}

// Well-formed UTF-8 by the standard's table, written apart from the code under test.
bool IsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
        const unsigned char c = b(0);
        std::size_t n = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c < 0x80) {
            n = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + n > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char min = k == 1 ? lo : 0x80;
            const unsigned char max = k == 1 ? hi : 0xBF;
            if (b(k) < min || b(k) > max) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

std::size_t Count(std::string_view s, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Any bytes: the tables' conversions and text check against iconv's conversions.
void AsIconv(std::string_view bytes) {
    const std::string utf8 = Cp932ToUtf8(bytes);
    Check(utf8 == cp932_iconv::Cp932ToUtf8(bytes), "Cp932ToUtf8 parted from iconv", bytes);
    const bool text = bytes.find('\0') == std::string_view::npos &&
                      utf8.find("\xEF\xBF\xBD") == std::string::npos;
    Check(Cp932IsText(bytes) == text, "Cp932IsText parted from the conversion", bytes);
    Check(Utf8ToCp932(bytes) == cp932_iconv::Utf8ToCp932(bytes), "Utf8ToCp932 parted from iconv",
          bytes);
    Check(Cp932MissingChars(bytes) == cp932_iconv::Cp932MissingChars(bytes),
          "Cp932MissingChars parted from iconv", bytes);
}

// Code page 932 bytes, anything at all.
void FromCp932(std::string_view bytes) {
    const std::string utf8 = Cp932ToUtf8(bytes);
    Check(utf8.size() <= 3 * bytes.size(), "Cp932ToUtf8 outgrew three bytes a byte", bytes);
    Check(IsUtf8(utf8), "Cp932ToUtf8 made malformed UTF-8", bytes);
    const std::string back = Utf8ToCp932(utf8);
    Check(back.size() <= utf8.size(), "Utf8ToCp932 outgrew its input", bytes);
    if (utf8.find("\xEF\xBF\xBD") == std::string::npos) {
        // Every byte formed a character: its Unicode form goes to the code page and back whole.
        Check(Cp932MissingChars(utf8).empty(), "a character read from the code page is missing",
              bytes);
        Check(Count(back, "?") == Count(bytes, "?"), "a character read became \"?\"", bytes);
        Check(Cp932ToUtf8(back) == utf8, "the round trip through UTF-8 changed the text", bytes);
    } else {
        Check(Cp932MissingChars(utf8) == std::u32string(1, U'\uFFFD'),
              "U+FFFD is not the one missing character", bytes);
    }
}

// Any bytes as a UTF-8 text, with a character the code page lacks put at a character boundary.
void FromUtf8(std::string_view text, std::size_t at, bool astral) {
    const std::string converted = Utf8ToCp932(text);
    Check(converted.size() <= text.size(), "Utf8ToCp932 outgrew its input", text);
    const std::u32string missing = Cp932MissingChars(text);
    if (missing.empty()) {
        Check(Count(converted, "?") == Count(text, "?"), "a held character became \"?\"", text);
        Check(Utf8ToCp932(Cp932ToUtf8(converted)) == converted,
              "the round trip through code page 932 changed the text", text);
    } else {
        Check(Count(converted, "?") > Count(text, "?"), "a missing character left no \"?\"", text);
    }

    // Cut the text at a character boundary near `at` and put in a character the code page
    // lacks: it alone becomes "?", the two halves convert as they do alone.
    at = at % (text.size() + 1);
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
        ++at;
    }
    const std::string_view head = text.substr(0, at);
    const std::string_view tail = text.substr(at);
    const char* lacked = astral ? "\xF0\x9F\x98\x80" : "\xC3\xA9"; // U+1F600, U+00E9
    const std::string joined = std::string(head) + lacked + std::string(tail);
    Check(Utf8ToCp932(joined) == Utf8ToCp932(head) + "?" + Utf8ToCp932(tail),
          "a missing character changed the rest of the text", joined);
    const std::u32string joinedMissing = Cp932MissingChars(joined);
    Check(joinedMissing.find(astral ? U'\U0001F600' : U'\u00E9') != std::u32string::npos,
          "the missing character was not listed", joined);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    AsIconv(text);
    if ((mode & 1) == 0) {
        FromCp932(text);
    } else {
        FromUtf8(text, mode >> 2, (mode & 2) != 0);
        // The same bytes read as code page 932 give a well-formed text that mostly converts.
        const std::string utf8 = Cp932ToUtf8(text);
        FromUtf8(utf8, mode >> 2, (mode & 2) != 0);
    }
    return 0;
}
