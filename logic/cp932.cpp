#include "logic/cp932.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// One converter per direction and thread: iconv keeps shift state in its descriptor. Closed when
// the thread ends.
struct Converter {
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter() {
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    iconv_t cd;
};

iconv_t ToUtf8() {
    static thread_local const Converter converter("UTF-8", "CP932");
    return converter.cd;
}

iconv_t FromUtf8() {
    static thread_local const Converter converter("CP932", "UTF-8");
    return converter.cd;
}

bool IsAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Bytes of the UTF-8 sequence that starts with lead byte `c`.
std::size_t Utf8Length(unsigned char c) {
    if (c < 0xC0) {
        return 1;
    }
    if (c < 0xE0) {
        return 2;
    }
    return c < 0xF0 ? 3 : 4;
}

// Bytes to pass over for the character at the start of `utf8` (not empty) that
// could not be converted: the lead byte and the continuation bytes that follow
// it, at most as many as it announces, so that a cut-off sequence never takes
// the next character with it.
std::size_t Utf8Skip(std::string_view utf8) {
    const std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(utf8[0])), utf8.size());
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(utf8[k]) & 0xC0) != 0x80) {
            return k;
        }
    }
    return n;
}

// The character at the start of `utf8` (not empty); U+FFFD for bytes that do
// not form one.
char32_t DecodeUtf8(std::string_view utf8) {
    const auto lead = static_cast<unsigned char>(utf8[0]);
    const std::size_t n = Utf8Length(lead);
    if (lead < 0x80) {
        return lead;
    }
    if (lead < 0xC2 || lead > 0xF4 || n > utf8.size()) {
        return 0xFFFD;
    }
    char32_t c = lead & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto next = static_cast<unsigned char>(utf8[i]);
        if ((next & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0xFFFD;
    }
    return c;
}

// Runs `bytes` through the converter. Where it meets input it cannot convert,
// `replacement` goes out and `skip`, given the rest of the input, tells how
// many of its bytes to pass over.
// `outCapacity` must hold the whole result.
template <class Skip>
std::string Convert(iconv_t cd, std::string_view bytes, std::size_t outCapacity,
                    std::string_view replacement, Skip skip) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(outCapacity, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG || outLeft < replacement.size()) {
            break; // cannot happen: the callers' capacities always suffice
        }
        outPtr = std::copy(replacement.begin(), replacement.end(), outPtr);
        outLeft -= replacement.size();
        const std::size_t n = std::min(skip(std::string_view(in, inLeft)), inLeft);
        in += n;
        inLeft -= n;
    }
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

std::string Cp932ToUtf8(std::string_view bytes) {
    // The ASCII range is the same in both; the score boxes take this road.
    if (IsAscii(bytes)) {
        return std::string(bytes);
    }
    iconv_t cd = ToUtf8();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            out += "\xEF\xBF\xBD";
        }
        return out;
    }
    // A byte that starts no character of the table, or a lead byte cut off at
    // the end: one replacement character, then go on after it. Three UTF-8
    // bytes per input byte always suffice.
    return Convert(cd, bytes, bytes.size() * 3 + 4, "\xEF\xBF\xBD",
                   [](std::string_view) { return std::size_t{1}; });
}

std::string Utf8ToCp932(std::string_view utf8) {
    if (IsAscii(utf8)) {
        return std::string(utf8);
    }
    iconv_t cd = FromUtf8();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string(utf8.size(), '?');
    }
    // A character the code page cannot hold: "?" in its place. No character
    // takes more bytes in code page 932 than in UTF-8.
    return Convert(cd, utf8, utf8.size() + 4, "?", Utf8Skip);
}

std::u32string Cp932MissingChars(std::string_view utf8) {
    std::u32string missing;
    if (IsAscii(utf8)) {
        return missing;
    }
    auto note = [&missing](char32_t c) {
        if (missing.find(c) == std::u32string::npos) {
            missing += c;
        }
    };
    iconv_t cd = FromUtf8();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter: nothing beyond ASCII can be vouched for.
        for (std::size_t i = 0; i < utf8.size();) {
            const std::string_view rest = utf8.substr(i);
            if (static_cast<unsigned char>(rest[0]) >= 0x80) {
                note(DecodeUtf8(rest));
            }
            i += Utf8Skip(rest);
        }
        return missing;
    }
    // The same road as Utf8ToCp932, so that what is listed is exactly what
    // would have become "?".
    Convert(cd, utf8, utf8.size() + 4, "?", [&](std::string_view rest) {
        note(DecodeUtf8(rest));
        return Utf8Skip(rest);
    });
    return missing;
}
