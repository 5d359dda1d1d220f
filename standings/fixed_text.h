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
#include <string_view>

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

// Room for a fixed-point text: its digits when they are made fast, else the text itself.
struct FixedScratch {
    char digits[24];
    std::string spill;
};

// FormatFixed(value, decimals, 0), decimals 0 to 4, kept in scratch.
inline std::string_view FixedView(double value, int decimals, FixedScratch& scratch) {
    const std::optional<std::int64_t> units = FixedUnits(value, decimals);
    if (!units) {
        scratch.spill = FormatFixed(value, decimals, 0);
        return scratch.spill;
    }
    char* const end = scratch.digits + sizeof scratch.digits;
    char* p = end;
    std::int64_t u = *units;
    int n = 0;
    do {
        if (n == decimals && decimals > 0) {
            *--p = '.';
        }
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
        ++n;
    } while (u > 0 || n <= decimals);
    return {p, static_cast<std::size_t>(end - p)};
}

// FormatFixed(value, decimals, width), decimals 0 to 4.
inline std::string FixedText(double value, int decimals, int width) {
    FixedScratch scratch;
    const std::string_view digits = FixedView(value, decimals, scratch);
    std::string text;
    if (digits.size() < static_cast<std::size_t>(width)) {
        text.assign(static_cast<std::size_t>(width) - digits.size(), ' ');
    }
    text += digits;
    return text;
}

// Whether text is FixedText(value, decimals, width), told without making it.
inline bool IsFixedText(std::string_view text, double value, int decimals, int width) {
    FixedScratch scratch;
    const std::string_view digits = FixedView(value, decimals, scratch);
    const std::size_t pad = digits.size() < static_cast<std::size_t>(width)
                                ? static_cast<std::size_t>(width) - digits.size()
                                : 0;
    if (text.size() != pad + digits.size() || text.substr(pad) != digits) {
        return false;
    }
    for (std::size_t i = 0; i < pad; ++i) {
        if (text[i] != ' ') {
            return false;
        }
    }
    return true;
}

} // namespace standings
