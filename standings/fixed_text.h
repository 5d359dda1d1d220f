// The sheet's fixed-point texts ("%.Nf" with its two-step rounding, logic/number_text.h), made
// fast where a value lies clear of a rounding boundary: there the rounded scaled value is the
// text's digits. Near a boundary, FormatFixed itself decides. A million lines are checked and
// written with these.
#pragma once

#include "logic/number_text.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace standings {

// The value in units of its last printed place, when clear of a rounding boundary by a
// thousandth of a unit (far beyond the error of the scaling and of the first rounding to 17
// digits); nullopt otherwise, and for negative values and those of 15 digits and more.
inline std::optional<std::int64_t> FixedUnits(double value, int decimals) {
    static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4};
    const double scaled = value * kScale[decimals];
    if (std::signbit(value) || !(scaled < 1e15)) {
        return std::nullopt;
    }
    if (std::abs(scaled - std::floor(scaled) - 0.5) <= 1e-3) {
        return std::nullopt;
    }
    return std::llround(scaled);
}

// FormatFixed(value, decimals, width), decimals 0 to 4.
inline std::string FixedText(double value, int decimals, int width) {
    const std::optional<std::int64_t> units = FixedUnits(value, decimals);
    if (!units) {
        return FormatFixed(value, decimals, width);
    }
    char digits[24];
    int n = 0;
    std::int64_t u = *units;
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u > 0 || n <= decimals);
    std::string text;
    const int length = n + (decimals > 0 ? 1 : 0);
    if (length < width) {
        text.assign(static_cast<std::size_t>(width - length), ' ');
    }
    for (int i = n - 1; i >= 0; --i) {
        text += digits[i];
        if (i == decimals && decimals > 0) {
            text += '.';
        }
    }
    return text;
}

} // namespace standings
