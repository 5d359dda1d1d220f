// Fuzzes the number texts and the result line against slow references that share no code with
// them: digits come from glibc's exact "%.800e" expansion and are rounded as strings.
//
// Input: one byte choosing the target, then that target's bytes.

#include "logic/number_text.h"
#include "logic/result_line.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& got, const std::string& expected) {
    std::fprintf(stderr, "%s\n  got:      \"%s\"\n  expected: \"%s\"\n", what, got.c_str(),
                 expected.c_str());
    std::abort();
}

void Check(bool ok, const char* what) {
    if (!ok) {
        Fail(what, "", "");
    }
}

struct Reader {
    const std::uint8_t* p;
    std::size_t n;

    template <typename T>
    T Take() {
        T v{};
        const std::size_t k = n < sizeof v ? n : sizeof v;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
    std::string Rest(std::size_t max) {
        const std::size_t k = n < max ? n : max;
        std::string s(reinterpret_cast<const char*>(p), k);
        p += k;
        n -= k;
        return s;
    }
};

// ---- Reference decimal arithmetic on digit strings: value = d0.d1d2... x 10^x. ----

struct Dec {
    std::string digits; // empty for zero
    int x = 0;
};

Dec Exact(double a) {
    static char buf[1024];
    std::snprintf(buf, sizeof buf, "%.800e", a);
    Dec d;
    d.digits = buf[0];
    const char* e = std::strchr(buf, 'e');
    d.digits.append(buf + 2, static_cast<std::size_t>(e - (buf + 2)));
    d.x = std::atoi(e + 1);
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
    }
    return d;
}

Dec KeepHalfUp(Dec d, int keep) {
    if (keep < 0) {
        return Dec{};
    }
    if (static_cast<int>(d.digits.size()) <= keep) {
        return d;
    }
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
            d.digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.x;
        } else {
            ++d.digits[static_cast<std::size_t>(i)];
        }
    }
    return d;
}

char DigitOfPower(const Dec& d, int power) {
    const int i = d.x - power;
    return i >= 0 && i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)]
                                                           : '0';
}

std::string RefFixed(double v, int decimals, int width) {
    std::string s;
    if (std::signbit(v)) {
        s = "-";
    }
    if (std::isnan(v) || std::isinf(v)) {
        s += std::isnan(v) ? "nan" : "inf";
    } else {
        Dec d = KeepHalfUp(Exact(std::fabs(v)), 17);
        if (!d.digits.empty()) {
            d = KeepHalfUp(d, d.x + decimals + 1);
        }
        if (d.digits.empty() || d.x < 0) {
            s += '0';
        } else {
            for (int p = d.x; p >= 0; --p) {
                s += DigitOfPower(d, p);
            }
        }
        if (decimals > 0) {
            s += '.';
            for (int p = -1; p >= -decimals; --p) {
                s += d.digits.empty() ? '0' : DigitOfPower(d, p);
            }
        }
    }
    if (static_cast<int>(s.size()) < width) {
        s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    }
    return s;
}

std::string RefG15(double v) {
    std::string s;
    if (std::signbit(v)) {
        s = "-";
    }
    if (std::isnan(v) || std::isinf(v)) {
        return s + (std::isnan(v) ? "nan" : "inf");
    }
    if (v == 0) {
        return s + "0";
    }
    const Dec d = KeepHalfUp(KeepHalfUp(Exact(std::fabs(v)), 17), 15);
    std::string digits = d.digits;
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    if (d.x >= -4 && d.x < 15) {
        std::string fixed;
        for (int p = d.x > 0 ? d.x : 0; p >= 0; --p) {
            fixed += DigitOfPower(d, p);
        }
        std::string frac;
        for (int p = -1; p >= -(14 - d.x); --p) {
            frac += DigitOfPower(d, p);
        }
        while (!frac.empty() && frac.back() == '0') {
            frac.pop_back();
        }
        return s + fixed + (frac.empty() ? "" : "." + frac);
    }
    s += digits[0];
    if (digits.size() > 1) {
        s += "." + digits.substr(1);
    }
    char e[8];
    std::snprintf(e, sizeof e, "e%c%02d", d.x < 0 ? '-' : '+', std::abs(d.x));
    return s + e;
}

// ---- Targets ----

void FuzzScanUnsigned(Reader& in) {
    const std::string text = in.Rest(80);
    std::uint32_t value = 7;
    const bool reads = ScanUnsigned(text.c_str(), value);

    // Independent reading: wrap by 64-bit remainders; strtoul agrees while nothing wraps.
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    const char* sign = p;
    if (*p == '+' || *p == '-') {
        ++p;
    }
    Check(reads == (*p >= '0' && *p <= '9'), "ScanUnsigned: reads only with a digit");
    if (!reads) {
        Check(value == 7, "ScanUnsigned: value kept on failure");
        return;
    }
    std::uint64_t ref = 0;
    int count = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++count) {
        ref = (ref * 10 + static_cast<std::uint64_t>(*p - '0')) % 4294967296ULL;
    }
    if (*sign == '-') {
        ref = (4294967296ULL - ref) % 4294967296ULL;
    }
    Check(value == ref, "ScanUnsigned: wrap");
    if (count <= 9) {
        Check(static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10)) == value,
              "ScanUnsigned: strtoul");
    }
    std::uint32_t back = 0;
    Check(ScanUnsigned(FormatUnsigned(value).c_str(), back) && back == value,
          "FormatUnsigned round trip");
}

bool StartsWithNoCase(const char* p, const char* word) {
    for (; *word; ++p, ++word) {
        if ((*p | 0x20) != *word) {
            return false;
        }
    }
    return true;
}

void FuzzScanDouble(Reader& in) {
    const std::string text = in.Rest(420);
    double value = 7;
    const char* end = ScanDoublePrefix(text.c_str(), value);
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        ++p;
    }
    const bool special =
        StartsWithNoCase(p, "inf") || StartsWithNoCase(p, "nan") || StartsWithNoCase(p, "0x");
    char* strtodEnd = nullptr;
    errno = 0;
    const double ref = std::strtod(text.c_str(), &strtodEnd);
    if (end == nullptr) {
        Check(value == 7, "ScanDouble: value kept on failure");
        Check(special || strtodEnd == text.c_str(), "ScanDouble: strtod reads where we do not");
        return;
    }
    if (!special) {
        Check(strtodEnd == end, "ScanDouble: end differs from strtod");
        Check(std::memcmp(&ref, &value, sizeof ref) == 0, "ScanDouble: value differs from strtod");
    }
}

void FuzzFormatDouble(Reader& in) {
    const double v = in.Take<double>();
    const std::string ours = FormatDouble(v);
    const std::string ref = RefG15(v);
    if (ours != ref) {
        Fail("FormatDouble", ours, ref);
    }
    Check(ours.size() < DOUBLE_TEXT_CAPACITY, "FormatDouble: capacity");
    const int decimals = in.Take<std::uint8_t>() % (FIXED_DECIMALS_MAX + 1);
    const int width = in.Take<std::uint8_t>() % (FIXED_WIDTH_MAX + 1);
    for (const auto& [d, w] : {std::pair{2, 6}, std::pair{4, 8}, std::pair{decimals, width}}) {
        const std::string fixed = FormatFixed(v, d, w);
        const std::string refFixed = RefFixed(v, d, w);
        if (fixed != refFixed) {
            Fail("FormatFixed", fixed, refFixed);
        }
    }
    // One reading settles the text (subnormals hold too few bits for 15 digits).
    if (std::isfinite(v) && std::fabs(v) >= DBL_MIN) {
        double read = 0;
        Check(ScanDouble(ours.c_str(), read), "FormatDouble: text does not read");
        if (std::isfinite(read)) {
            Check(FormatDouble(read) == ours, "FormatDouble: round trip moves");
        }
    }
}

std::string RefLine(const CScoreSheet& sheet, const std::string& name) {
    if (!sheet.IsComplete()) {
        return "";
    }
    for (const ScoreSlot& slot : sheet.m_slots) {
        if (slot.nSong < 0 || slot.nSong >= SONG_COUNT) {
            return "";
        }
    }
    std::size_t n = name.find('\0');
    n = n == std::string::npos ? name.size() : n;
    n = Cp932FitLength(name.data(), n < 255 ? n : 255, 255);
    std::string line = RefFixed(sheet.m_dTotal, 4, 8) + " " + name.substr(0, n);
    for (const ScoreSlot& slot : sheet.m_slots) {
        char numbers[32];
        std::snprintf(numbers, sizeof numbers, " %d/%d(", static_cast<std::int32_t>(slot.nScore),
                      static_cast<std::int32_t>(slot.nMax));
        line += "\x81\x40" + std::string(g_songTable[slot.nSong].szTitle) + numbers +
                RefFixed(slot.dPercent, 2, 6) + ")";
    }
    line += "\n";
    return line.size() < RESULT_LINE_SIZE ? line : "";
}

void FuzzResultLine(Reader& in) {
    CScoreSheet sheet;
    bool raw = false;
    for (int i = 0; i < 3; ++i) {
        const auto song = in.Take<std::int8_t>();
        const auto flags = in.Take<std::uint8_t>();
        sheet.m_slots[i].nScore = in.Take<std::uint32_t>();
        if (flags & 1) {
            sheet.SelectSong(i, song % 70);
        } else {
            sheet.Recalculate(i);
        }
        if (flags & 2) {
            sheet.m_slots[i].dPercent = in.Take<double>();
            raw = true;
        }
        if (flags & 4) {
            sheet.m_slots[i].nSong = song; // what no operation leaves
            raw = true;
        }
    }
    if (in.Take<std::uint8_t>() & 1) {
        sheet.m_dTotal = in.Take<double>();
        raw = true;
    }
    std::string name = in.Rest(400);
    const CScoreSheet before = sheet;

    static char line[RESULT_LINE_SIZE + 16];
    std::memset(line, 0x5A, sizeof line);
    FormatResultLine(sheet, name.c_str(), line);
    for (std::size_t i = RESULT_LINE_SIZE; i < sizeof line; ++i) {
        Check(line[i] == 0x5A, "FormatResultLine: wrote past the buffer");
    }
    const std::size_t length = std::strlen(line);
    for (std::size_t i = length; i < RESULT_LINE_SIZE; ++i) {
        Check(line[i] == 0, "FormatResultLine: bytes after the NUL");
    }
    const std::string ours(line, length);
    const std::string ref = RefLine(sheet, name);
    if (ours != ref) {
        Fail("FormatResultLine", ours, ref);
    }
    if (!raw && sheet.IsComplete()) {
        Check(length > 0 && length <= 462, "FormatResultLine: line outside its bound");
    }
    for (int i = 0; i < 3; ++i) {
        const ScoreSlot& a = sheet.m_slots[i];
        const ScoreSlot& b = before.m_slots[i];
        Check(a.nSong == b.nSong && a.nScore == b.nScore && a.nMax == b.nMax &&
                  std::memcmp(&a.dPercent, &b.dPercent, sizeof(double)) == 0,
              "FormatResultLine: sheet changed");
    }
}

void FuzzFitLength(Reader& in) {
    const std::size_t maxBytes = in.Take<std::uint8_t>();
    const std::string text = in.Rest(300);
    const std::size_t fit = Cp932FitLength(text.data(), text.size(), maxBytes);
    Check(fit <= maxBytes && fit <= text.size(), "Cp932FitLength: too long");
    // Character starts, scanning from the front.
    std::size_t i = 0;
    std::size_t best = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t w = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 2 : 1;
        if (i + w > text.size() || i + w > maxBytes) {
            break;
        }
        i += w;
        best = i;
    }
    Check(fit == best, "Cp932FitLength: not the longest whole prefix");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Reader in{data + 1, size - 1};
    switch (data[0] % 5) {
    case 0:
        FuzzScanUnsigned(in);
        break;
    case 1:
        FuzzScanDouble(in);
        break;
    case 2:
        FuzzFormatDouble(in);
        break;
    case 3:
        FuzzResultLine(in);
        break;
    default:
        FuzzFitLength(in);
        break;
    }
    return 0;
}
