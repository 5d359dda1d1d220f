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
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.resize(bytes.size() * 3 + 4);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            break; // cannot happen: three UTF-8 bytes per input byte always do
        }
        // A byte that starts no character of the table, or a lead byte cut
        // off at the end: one replacement character, then go on after it.
        static constexpr char kReplacement[] = "\xEF\xBF\xBD";
        for (int i = 0; i < 3; ++i) {
            *outPtr++ = kReplacement[i];
        }
        outLeft -= 3;
        ++in;
        --inLeft;
    }
    out.resize(out.size() - outLeft);
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

std::string UnicodeToCp932(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (IsAscii(view)) {
        return std::string(view);
    }
    std::string out;
    iconv_t cd = FromUnicode();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string(static_cast<std::size_t>(text.size()), '?');
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(view.size() + 4);
    char* in = const_cast<char*>(view.data());
    std::size_t inLeft = view.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            break; // cannot happen: no character takes more bytes in code page 932
        }
        // A character the code page cannot hold: "?" in its place.
        *outPtr++ = '?';
        --outLeft;
        const std::size_t skip = std::min(Utf8Length(static_cast<unsigned char>(*in)), inLeft);
        in += skip;
        inLeft -= skip;
    }
    out.resize(out.size() - outLeft);
    return out;
}
