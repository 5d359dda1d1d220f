#include "logic/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

// A positive value rounded to significant digits: d0.d1d2... x 10^exponent. Digits past count
// are zeros.
struct Decimal {
    char digits[17];
    int count;
    int exponent;
};

constexpr std::array<std::uint64_t, 26> MakePowersOfFive() {
    std::array<std::uint64_t, 26> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) {
        p[i] = p[i - 1] * 5;
    }
    return p;
}
constexpr std::array<std::uint64_t, 26> kPowersOfFive = MakePowersOfFive();

// std::to_chars rounds an exact tie to even; the texts round it up. A tie at 17 digits needs an
// exact expansion of exactly 18 significant digits, which only a double m * 2^-k (m odd,
// 1 <= k <= 25) can have: its digits are m * 5^k. Integers cannot: their odd part is below 2^53.
bool RoundTieAt17(double a, Decimal& d) {
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    int e2 = -1074;
    if (biased != 0) {
        m |= std::uint64_t{1} << 52;
        e2 = biased - 1075;
    }
    if (m == 0) {
        return false;
    }
    const int zeros = std::countr_zero(m);
    m >>= zeros;
    e2 += zeros;
    if (e2 >= 0 || e2 < -25) {
        return false;
    }
    const int k = -e2;
    constexpr std::uint64_t kEighteenDigits = 999'999'999'999'999'999ULL;
    if (m > kEighteenDigits / kPowersOfFive[k]) {
        return false;
    }
    const std::uint64_t exact = m * kPowersOfFive[k];
    if (exact < 100'000'000'000'000'000ULL) {
        return false;
    }
    std::uint64_t q = exact / 10 + 1;
    int exponent = 17 - k;
    if (q == 100'000'000'000'000'000ULL) {
        q /= 10;
        ++exponent;
    }
    for (int i = 16; i >= 0; --i) {
        d.digits[i] = static_cast<char>('0' + q % 10);
        q /= 10;
    }
    d.count = 17;
    d.exponent = exponent;
    return true;
}

// a is finite and positive.
void RoundTo17(double a, Decimal& d) {
    if (RoundTieAt17(a, d)) {
        return;
    }
    // "d.dddddddddddddddde+XX": 16 digits after the point, exponent from index 19 on.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 16).ptr;
    d.digits[0] = buf[0];
    std::memcpy(d.digits + 1, buf + 2, 16);
    int exponent = 0;
    for (const char* p = buf + 20; p < end; ++p) {
        exponent = exponent * 10 + (*p - '0');
    }
    d.exponent = buf[19] == '-' ? -exponent : exponent;
    d.count = 17;
}

// Keeps the first keep digits (1 <= keep < d.count), a following digit of 5 or more rounding up.
void RoundAt(Decimal& d, int keep) {
    const bool up = d.digits[keep] >= '5';
    d.count = keep;
    if (!up) {
        return;
    }
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') {
        d.digits[i] = '0';
        --i;
    }
    if (i >= 0) {
        ++d.digits[i];
        return;
    }
    d.digits[0] = '1';
    ++d.exponent;
}

char DigitAt(const Decimal& d, int index) {
    return index >= 0 && index < d.count ? d.digits[index] : '0';
}

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Both scans start alike: white space, then at most one sign. Moves p past
// them and answers whether the sign was a minus.
bool SkipBlanksAndSign(const char*& p) {
    while (IsSpace(*p)) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    return negative;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Writes the sign and "nan" or "inf" for a value that is no number; returns 0 otherwise.
std::size_t WriteNonFinite(char* out, double value) {
    if (std::isfinite(value)) {
        return 0;
    }
    char* p = out;
    if (std::signbit(value)) {
        *p++ = '-';
    }
    // The word without its terminator: the caller ends the text, as with every other form.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(p, std::isnan(value) ? "nan" : "inf", 3);
    return static_cast<std::size_t>(p + 3 - out);
}

// For a range error of from_chars on a validated number: whether it lies beyond the largest
// double (rather than below the smallest).
bool IsOverflow(const char* first, const char* last) {
    // Power of ten of the first non-zero digit.
    const char* p = first;
    const char* point = nullptr;
    const char* lead = nullptr;
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = p;
        } else if (lead == nullptr && *p != '0') {
            lead = p;
        }
    }
    if (lead == nullptr) {
        return false;
    }
    if (point == nullptr) {
        point = p;
    }
    const long magnitude = lead < point ? point - lead - 1 : point - lead;
    long exponent = 0;
    if (p < last) {
        ++p;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-') {
            ++p;
        }
        for (; p < last; ++p) {
            exponent = std::min(exponent * 10 + (*p - '0'), 1'000'000L);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return magnitude + exponent > 0;
}

} // namespace

std::size_t WriteUnsigned(char* out, std::uint32_t value) {
    char buf[UINT32_TEXT_CAPACITY];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const auto n = static_cast<std::size_t>(buf + sizeof buf - p);
    std::memcpy(out, p, n);
    return n;
}

std::size_t WriteSigned32(char* out, std::uint32_t bits) {
    if (bits < 0x8000'0000U) {
        return WriteUnsigned(out, bits);
    }
    out[0] = '-';
    return 1 + WriteUnsigned(out + 1, 0U - bits);
}

std::size_t WriteDouble(char* out, double value) {
    if (const std::size_t n = WriteNonFinite(out, value)) {
        return n;
    }
    char* p = out;
    if (std::signbit(value)) {
        *p++ = '-';
    }
    const double a = std::fabs(value);
    if (a == 0) {
        *p++ = '0';
        return static_cast<std::size_t>(p - out);
    }
    Decimal d;
    RoundTo17(a, d);
    RoundAt(d, 15);
    int n = 15;
    while (n > 1 && d.digits[n - 1] == '0') {
        --n;
    }
    const int x = d.exponent;
    if (x < -4 || x >= 15) {
        *p++ = d.digits[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, d.digits + 1, static_cast<std::size_t>(n - 1));
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = x < 0 ? '-' : '+';
        const int ax = x < 0 ? -x : x;
        if (ax >= 100) {
            *p++ = static_cast<char>('0' + ax / 100);
        }
        *p++ = static_cast<char>('0' + ax / 10 % 10);
        *p++ = static_cast<char>('0' + ax % 10);
    } else if (x >= 0) {
        for (int i = 0; i <= x; ++i) {
            *p++ = DigitAt(d, i);
        }
        if (n > x + 1) {
            *p++ = '.';
            std::memcpy(p, d.digits + x + 1, static_cast<std::size_t>(n - x - 1));
            p += n - x - 1;
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        for (int i = 0; i < -x - 1; ++i) {
            *p++ = '0';
        }
        std::memcpy(p, d.digits, static_cast<std::size_t>(n));
        p += n;
    }
    return static_cast<std::size_t>(p - out);
}

namespace {

// The digits of a value clear of a rounding boundary at few decimals: there the scaled value
// rounded is the text's digits, and the two-step rounding needs no digit string. Clear means a
// thousandth of a unit of the last place away, far beyond the error of the scaling and of the
// first rounding to 17 digits. Returns 0 where the value is not clear, negative or too large.
// The standings write and check a million such texts for a large contest.
std::size_t WriteFixedFast(char* out, double value, int decimals) {
    static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4};
    if (decimals > 4 || std::signbit(value)) {
        return 0;
    }
    const double scaled = value * kScale[decimals];
    if (!(scaled < 1e15) || std::abs(scaled - std::floor(scaled) - 0.5) <= 1e-3) {
        return 0;
    }
    char digits[24];
    char* const end = digits + sizeof digits;
    char* p = end;
    auto units = std::llround(scaled);
    int n = 0;
    do {
        if (n == decimals && decimals > 0) {
            *--p = '.';
        }
        *--p = static_cast<char>('0' + units % 10);
        units /= 10;
        ++n;
    } while (units > 0 || n <= decimals);
    std::memcpy(out, p, static_cast<std::size_t>(end - p));
    return static_cast<std::size_t>(end - p);
}

} // namespace

std::size_t WriteFixed(char* out, double value, int decimals, int width) {
    decimals = std::clamp(decimals, 0, FIXED_DECIMALS_MAX);
    width = std::clamp(width, 0, FIXED_WIDTH_MAX);
    char buf[FIXED_TEXT_CAPACITY];
    std::size_t n = WriteFixedFast(buf, value, decimals);
    if (n == 0) {
        n = WriteNonFinite(buf, value);
    }
    if (n == 0) {
        char* p = buf;
        if (std::signbit(value)) {
            *p++ = '-';
        }
        const double a = std::fabs(value);
        Decimal d{};
        d.count = 0;
        if (a != 0) {
            RoundTo17(a, d);
            // Index of the first digit that is not printed.
            const int first = d.exponent + decimals + 1;
            if (first <= 0) {
                // Below half a unit of the last decimal, or at least half of one.
                if (first == 0 && d.digits[0] >= '5') {
                    d.digits[0] = '1';
                    d.count = 1;
                    d.exponent = -decimals;
                } else {
                    d.count = 0;
                }
            } else if (first < d.count) {
                RoundAt(d, first);
            }
        }
        const int x = d.exponent;
        if (d.count == 0 || x < 0) {
            *p++ = '0';
        } else {
            for (int i = 0; i <= x; ++i) {
                *p++ = DigitAt(d, i);
            }
        }
        if (decimals > 0) {
            *p++ = '.';
            for (int j = 1; j <= decimals; ++j) {
                *p++ = d.count == 0 ? '0' : DigitAt(d, x + j);
            }
        }
        n = static_cast<std::size_t>(p - buf);
    }
    const std::size_t pad = n < static_cast<std::size_t>(width) ? width - n : 0;
    std::memset(out, ' ', pad);
    std::memcpy(out + pad, buf, n);
    return pad + n;
}

std::string FormatUnsigned(std::uint32_t value) {
    char buf[UINT32_TEXT_CAPACITY];
    return std::string(buf, WriteUnsigned(buf, value));
}

std::string FormatSigned32(std::uint32_t bits) {
    char buf[INT32_TEXT_CAPACITY];
    return std::string(buf, WriteSigned32(buf, bits));
}

std::string FormatDouble(double value) {
    char buf[DOUBLE_TEXT_CAPACITY];
    return std::string(buf, WriteDouble(buf, value));
}

std::string FormatFixed(double value, int decimals, int width) {
    char buf[FIXED_TEXT_CAPACITY + FIXED_WIDTH_MAX];
    return std::string(buf, WriteFixed(buf, value, decimals, width));
}

bool ScanUnsigned(const char* text, std::uint32_t& value) {
    const char* p = text;
    const bool negative = SkipBlanksAndSign(p);
    if (!IsDigit(*p)) {
        return false;
    }
    std::uint32_t v = 0;
    for (; IsDigit(*p); ++p) {
        v = v * 10U + static_cast<std::uint32_t>(*p - '0');
    }
    value = negative ? 0U - v : v;
    return true;
}

const char* ScanDoublePrefix(const char* text, double& value) {
    const char* p = text;
    const bool negative = SkipBlanksAndSign(p);
    const char* const first = p;
    const char* q = p;
    while (IsDigit(*q)) {
        ++q;
    }
    bool anyDigit = q != first;
    if (*q == '.') {
        const char* r = q + 1;
        while (IsDigit(*r)) {
            ++r;
        }
        anyDigit = anyDigit || r != q + 1;
        if (anyDigit) {
            q = r;
        }
    }
    if (!anyDigit) {
        return nullptr;
    }
    if (*q == 'e' || *q == 'E') {
        const char* r = q + 1;
        if (*r == '+' || *r == '-') {
            ++r;
        }
        if (IsDigit(*r)) {
            while (IsDigit(*r)) {
                ++r;
            }
            q = r;
        }
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(first, q, v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        v = IsOverflow(first, q) ? HUGE_VAL : 0.0;
    } else if (ec != std::errc{} || end != q) {
        return nullptr; // the form was checked above; from_chars agrees on it
    }
    value = negative ? -v : v;
    return q;
}

bool ScanDouble(const char* text, double& value) {
    return ScanDoublePrefix(text, value) != nullptr;
}
