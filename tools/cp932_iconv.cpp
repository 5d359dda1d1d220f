#include "tools/cp932_iconv.h"

#include "logic/cp932_detail.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// One converter per direction and thread: iconv keeps shift state in its descriptor. Closed when
// the thread ends.
struct Converter {
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter() {
        // (iconv_t)-1 is how iconv_open says it failed.
        if (cd != reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr)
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

bool Missing(iconv_t cd) {
    // (iconv_t)-1 is how iconv_open says it failed.
    return cd == reinterpret_cast<iconv_t>(-1); // NOLINT(performance-no-int-to-ptr)
}

cp932_iconv::Answer Ask(iconv_t cd, std::string_view bytes) {
    if (Missing(cd)) {
        return {0, {}, EBADF};
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Four bytes out for each byte in is more than either direction ever writes.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const bool ok = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    const int error = ok ? 0 : errno;
    out.resize(out.size() - outLeft);
    return {bytes.size() - inLeft, std::move(out), error};
}

// Runs `bytes` through the converter. Where it meets input it cannot convert, `replacement` goes
// out and `skip`, given the rest of the input, tells how many of its bytes to pass over. The
// output is allocated once, as logic/cp932.cpp did when it went this road, so that the benchmark
// weighs the tables against that.
template <class Skip>
std::string Convert(iconv_t cd, std::string_view bytes, std::string_view replacement, Skip skip) {
    // Neither direction writes more than three bytes for a byte it takes or passes over.
    std::string out(bytes.size() * 3 + 4, '\0');
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    if (!Missing(cd)) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    while (inLeft > 0) {
        if (!Missing(cd)) {
            if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
                break;
            }
            if (errno == E2BIG) {
                break; // cannot happen: the capacity always suffices
            }
        }
        if (outLeft < replacement.size()) {
            break; // nor this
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

std::size_t One(std::string_view) {
    return 1;
}

} // namespace

namespace cp932_iconv {

bool Available() {
    return !Missing(ToUtf8()) && !Missing(FromUtf8());
}

Answer AskToUtf8(std::string_view cp932) {
    return Ask(ToUtf8(), cp932);
}

Answer AskToCp932(std::string_view utf8) {
    return Ask(FromUtf8(), utf8);
}

std::string Cp932ToUtf8(std::string_view bytes) {
    return Convert(ToUtf8(), bytes, "\xEF\xBF\xBD", One);
}

std::string Utf8ToCp932(std::string_view utf8) {
    return Convert(FromUtf8(), utf8, "?", cp932_detail::Utf8Skip);
}

std::u32string Cp932MissingChars(std::string_view utf8) {
    std::u32string missing;
    Convert(FromUtf8(), utf8, "?", [&missing](std::string_view rest) {
        const char32_t c = cp932_detail::DecodeUtf8(rest);
        if (missing.find(c) == std::u32string::npos) {
            missing += c;
        }
        return cp932_detail::Utf8Skip(rest);
    });
    return missing;
}

std::string Utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

} // namespace cp932_iconv
