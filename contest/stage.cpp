/*
 * Turns text into a Cut or a checked title, giving the reason in why when it refuses, and applies
 * a Cut to a contest's rows. CutText writes a parsed Cut back in the form ParseCut reads.
 * AdvancingRows first makes a row count of the Cut, then extends it over a tie at its edge.
 */
#include "contest/stage.h"

#include <charconv>

namespace standings {

std::optional<Cut> ParseCut(std::string_view text, std::string& why) {
    Cut cut;
    std::string_view number = text;
    if (!number.empty() && number.back() == '%') {
        cut.percent = true;
        number.remove_suffix(1);
    }
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), cut.count);
    // from_chars stops at the first character that is no digit, so "8x" parses as 8 and only the
    // end check refuses it.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
        cut.count == 0 || (cut.percent && cut.count > 100)) {
        why = "\"" + std::string(text) + "\" is not a number of entries (1 or more) or a " +
              "percentage (1% to 100%)";
        return std::nullopt;
    }
    return cut;
}

std::string CutText(const Cut& cut) {
    return std::to_string(cut.count) + (cut.percent ? "%" : "");
}

std::optional<std::string> CheckTitle(std::string_view text, std::string& why) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++characters) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = b < 0x80         ? 1
                              : (b >> 5) == 6  ? 2
                              : (b >> 4) == 14 ? 3
                              : (b >> 3) == 30 ? 4
                                               : 0;
        // A stray continuation byte has n 0; a sequence cut off by the end of text must stop here,
        // before the loop below reads past it.
        if (n == 0 || i + n > text.size()) {
            why = "the title is not UTF-8 text";
            return std::nullopt;
        }
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        char32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) {
                why = "the title is not UTF-8 text";
                return std::nullopt;
            }
            cp = cp << 6 | (c & 0x3F);
        }
        // Overlong forms, surrogates and beyond U+10FFFF are no characters either.
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            why = "the title is not UTF-8 text";
            return std::nullopt;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            why = "the title holds a control character";
            return std::nullopt;
        }
        i += n;
    }
    if (characters > kMaxTitleCharacters) {
        why = "the title is longer than " + std::to_string(kMaxTitleCharacters) + " characters";
        return std::nullopt;
    }
    return std::string(text);
}

std::size_t AdvancingRows(const Contest& contest, const Cut& cut) {
    const std::size_t rows = contest.RowCount();
    std::size_t count = cut.count;
    if (cut.percent) {
        // Rounds up: 25% of 10 rows is (250 + 99) / 100 = 3.
        count = (rows * cut.count + 99) / 100;
    }
    // With no rows or a zero count, count - 1 below would wrap.
    if (count == 0 || rows == 0) {
        return 0;
    }
    if (count >= rows) {
        return rows;
    }
    // Rows tied with the last that advances share its rank, and ranks only grow down the board:
    // the first row of a greater rank, by halving, as a whole board may be one tie.
    const std::uint32_t last = contest.RankAt(count - 1);
    std::size_t below = rows;
    // Rows before count have rank last or a smaller one, rows from below on a greater one. With
    // ranks 1, 2, 2, 4 and count 2, below drops to 3, then count rises to 3.
    while (count < below) {
        const std::size_t middle = count + (below - count) / 2;
        if (contest.RankAt(middle) == last) {
            count = middle + 1;
        } else {
            below = middle;
        }
    }
    return count;
}

} // namespace standings
