#include "logic/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

// The digit string d (no point) rounded half up to its first `keep` digits; a carry may add a
// digit in front. Returns the new exponent shift (1 when a digit was added).
int RoundHalfUp(std::string& d, std::size_t keep) {
    if (keep >= d.size()) {
        return 0;
    }
    const bool up = d[keep] >= '5';
    d.resize(keep);
    if (!up) {
        return 0;
    }
    for (std::size_t i = d.size(); i-- > 0;) {
        if (d[i] != '9') {
            ++d[i];
            return 0;
        }
        d[i] = '0';
    }
    d.insert(d.begin(), '1');
    return 1;
}

// "%.Nf" with the two-step rounding, from the value's exact decimal expansion (glibc prints it
// exactly): first to 17 significant digits, then at the last printed place, each half up.
std::string Reference(double value, int decimals) {
    char exact[2048];
    std::snprintf(exact, sizeof exact, "%.1100f", std::fabs(value));
    std::string text(exact);
    const std::size_t point = text.find('.');
    std::string digits = text.substr(0, point) + text.substr(point + 1);
    auto intDigits = static_cast<long>(point);
    const std::size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        digits = "0";
    } else {
        digits.erase(0, lead);
        intDigits -= static_cast<long>(lead);
        intDigits += RoundHalfUp(digits, 17);
        const long keep = intDigits + decimals;
        if (keep < 0) {
            digits = "0";
            intDigits = 1;
        } else {
            digits.resize(std::max<std::size_t>(digits.size(), static_cast<std::size_t>(keep)),
                          '0');
            intDigits += RoundHalfUp(digits, static_cast<std::size_t>(keep));
        }
    }
    // Back into "int.frac" with intDigits digits before the point.
    if (intDigits <= 0) {
        digits.insert(0, static_cast<std::size_t>(1 - intDigits), '0');
        intDigits = 1;
    }
    digits.resize(static_cast<std::size_t>(intDigits + decimals), '0');
    std::string out = (std::signbit(value) ? "-" : "") + digits.substr(0, intDigits);
    if (decimals > 0) {
        out += "." + digits.substr(static_cast<std::size_t>(intDigits));
    }
    return out;
}

// The sheet's texts are the two-step rounding of the exact value, on both sides of every kind of
// rounding boundary, whichever way FormatFixed takes to them.
TEST(FormatFixed, IsTheTwoStepRoundingOnBothSidesOfRoundingBoundaries) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.005,
                                  0.015,
                                  12.125,
                                  12.135,
                                  99.995,
                                  100.0,
                                  1.0e-9,
                                  17466316.7751118,
                                  3333333.333333333,
                                  1e15,
                                  1e300,
                                  -5.25,
                                  4.041666666666666};
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> percent(0.0, 200.0);
    for (int i = 0; i < 5000; ++i) {
        values.push_back(percent(rng));
        // Halfway points at two and four decimals, and their neighbours one ulp away.
        for (double scale : {1e2, 1e4}) {
            const double half = (std::floor(percent(rng) * scale) + 0.5) / scale;
            values.push_back(half);
            values.push_back(std::nextafter(half, 0.0));
            values.push_back(std::nextafter(half, 1e9));
        }
    }
    for (const double v : values) {
        for (const int decimals : {2, 4}) {
            ASSERT_EQ(FormatFixed(v, decimals, 0), Reference(v, decimals))
                << FormatDouble(v) << " decimals " << decimals;
        }
    }
}

} // namespace
