#include "platform/cp932.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// One converter per direction for the run; the UI thread is the only user.
iconv_t Converter(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    return cd;
}

iconv_t ToUnicode() {
    static const iconv_t cd = Converter("UTF-8", "CP932");
    return cd;
}

iconv_t FromUnicode() {
    static const iconv_t cd = Converter("CP932", "UTF-8");
    return cd;
}

bool IsAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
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

// Runs `bytes` through the converter. Where it meets input it cannot convert,
// `replacement` goes out and `skip` tells how many input bytes to pass over.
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
        const std::size_t n = std::min(skip(static_cast<unsigned char>(*in)), inLeft);
        in += n;
        inLeft -= n;
    }
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

QString Cp932ToUnicode(std::string_view bytes) {
    // The ASCII range is the same in both; the score boxes take this road.
    if (IsAscii(bytes)) {
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    iconv_t cd = ToUnicode();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return QString(static_cast<qsizetype>(bytes.size()), QChar(0xFFFD));
    }
    // A byte that starts no character of the table, or a lead byte cut off at
    // the end: one replacement character, then go on after it. Three UTF-8
    // bytes per input byte always suffice.
    const std::string utf8 = Convert(cd, bytes, bytes.size() * 3 + 4, "\xEF\xBF\xBD",
                                     [](unsigned char) { return std::size_t{1}; });
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string UnicodeToCp932(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (IsAscii(view)) {
        return std::string(view);
    }
    iconv_t cd = FromUnicode();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string(static_cast<std::size_t>(text.size()), '?');
    }
    // A character the code page cannot hold: "?" in its place. No character
    // takes more bytes in code page 932 than in UTF-8.
    return Convert(cd, view, view.size() + 4, "?", Utf8Length);
}
