#include "logic/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

struct DoubleCase {
    const char* label;
    double value;
    const char* text;
};

TEST(FormatDouble, WritesPercentTexts) {
    const DoubleCase cases[] = {
        {"zero", 0.0, "0"},
        {"negative zero", -0.0, "-0"},
        {"hundred", 100.0, "100"},
        {"no trailing zeros", 60.5, "60.5"},
        {"one third", 1.0 / 3.0, "0.333333333333333"},
        {"second step rounds 49|7 up", 6596.0 / 69063.0 * 100.0, "9.55070008542925"},
        {"above the maximum", 70000.0 / 69063.0 * 100.0, "101.356732258952"},
        {"largest percentage", 4294967295.0 / 24590.0 * 100.0, "17466316.7751118"},
        {"smallest percentage", 1.0 / 133440.0 * 100.0, "0.000749400479616307"},
        {"smallest plain decimal", 0.0001, "0.0001"},
        {"rounds up into plain decimals", 0.000099999999999999995, "0.0001"},
        {"below 1e-4 takes an exponent", 0.00001, "1e-05"},
        {"exponent keeps digits", 1.5e-5, "1.5e-05"},
        {"largest plain integer", 123456789012345.0, "123456789012345"},
        {"rounds up to 1e15", 999999999999999.5, "1e+15"},
        {"three exponent digits", 1e100, "1e+100"},
        {"tiny", 2.5e-300, "2.5e-300"},
        {"negative", -12.5, "-12.5"},
        {"infinity", std::numeric_limits<double>::infinity(), "inf"},
        {"minus infinity", -std::numeric_limits<double>::infinity(), "-inf"},
        {"nan", std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDouble(c.value), c.text) << c.label;
    }
}

TEST(FormatDouble, RoundsTwiceWhereGlibcRoundsOnce) {
    // The exact value begins 9.5507000854292449787: once to 15 digits gives ...924.
    const double value = 6596.0 / 69063.0 * 100.0;
    char glibc[64];
    std::snprintf(glibc, sizeof glibc, "%.15g", value);
    EXPECT_STREQ(glibc, "9.55070008542924");
    EXPECT_EQ(FormatDouble(value), "9.55070008542925");
}

struct FixedCase {
    const char* label;
    double value;
    int decimals;
    int width;
    const char* text;
};

TEST(FormatFixed, WritesResultLineNumbers) {
    const FixedCase cases[] = {
        {"zero percent", 0.0, 2, 6, "  0.00"},
        {"padded percent", 60.0, 2, 6, " 60.00"},
        {"full width percent", 100.0, 2, 6, "100.00"},
        {"wider, not cut", 10000000.0, 2, 6, "10000000.00"},
        {"largest percentage", 4294967295.0 / 24590.0 * 100.0, 2, 6, "17466316.78"},
        {"exact half rounds up", 12.125, 2, 6, " 12.13"},
        {"17 digits reach the half", 0.105, 2, 6, "  0.11"},
        {"below the half", 2.675, 2, 6, "  2.67"},
        {"carry through nines", 99.995, 2, 6, "100.00"},
        {"smaller than half a unit", 0.004, 2, 6, "  0.00"},
        {"half a unit as first digit", 0.005, 2, 6, "  0.01"},
        {"far below", 1e-30, 2, 6, "  0.00"},
        {"total padded", 75.0, 4, 8, " 75.0000"},
        {"total rounded", 12.125 * (1.0 / 3.0), 4, 8, "  4.0417"},
        {"total wider", 10000000.0 * 0.3333333333333333, 4, 8, "3333333.3333"},
        {"largest total", 17466316.7751118, 4, 8, "17466316.7751"},
        {"tie beyond 17 digits rounds up", 123456789012345.125, 2, 6, "123456789012345.13"},
        {"tie at 17 digits of a total", 1234567890123.03125, 4, 8, "1234567890123.0313"},
        {"zeros after 17 digits", 1e20, 2, 0, "100000000000000000000.00"},
        {"no decimals", 2.5, 0, 0, "3"},
        {"negative keeps its sign", -0.001, 2, 6, " -0.00"},
        {"infinity padded", std::numeric_limits<double>::infinity(), 2, 6, "   inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFixed(c.value, c.decimals, c.width), c.text) << c.label;
    }
}

TEST(FormatFixed, RoundsHalfUpWhereGlibcRoundsToEven) {
    char glibc[64];
    std::snprintf(glibc, sizeof glibc, "%6.2f", 12.125);
    EXPECT_STREQ(glibc, " 12.12");
    std::snprintf(glibc, sizeof glibc, "%6.2f", 0.105);
    EXPECT_STREQ(glibc, "  0.10");
    EXPECT_EQ(FormatFixed(12.125, 2, 6), " 12.13");
    EXPECT_EQ(FormatFixed(0.105, 2, 6), "  0.11");
}

TEST(FormatIntegers, UnsignedAndSignedReadings) {
    EXPECT_EQ(FormatUnsigned(0), "0");
    EXPECT_EQ(FormatUnsigned(7), "7");
    EXPECT_EQ(FormatUnsigned(4294967295U), "4294967295");
    EXPECT_EQ(FormatSigned32(0), "0");
    EXPECT_EQ(FormatSigned32(2147483647U), "2147483647");
    EXPECT_EQ(FormatSigned32(2147483648U), "-2147483648");
    EXPECT_EQ(FormatSigned32(3000000000U), "-1294967296");
    EXPECT_EQ(FormatSigned32(4294967295U), "-1");
}

struct ScanUnsignedCase {
    const char* text;
    bool reads;
    std::uint32_t value;
};

TEST(ScanUnsigned, ReadsWithTheDigitWrap) {
    const ScanUnsignedCase cases[] = {
        {"0", true, 0},
        {"30000", true, 30000},
        {"007", true, 7},
        {"12abc", true, 12},
        {" \t\n\v\f\r42", true, 42},
        {"+5", true, 5},
        {"-0", true, 0},
        {"-1", true, 4294967295U},
        {"-4294967295", true, 1},
        {"4294967295", true, 4294967295U},
        {"4294967296", true, 0},
        {"4294967297", true, 1},
        {"99999999999999999999", true, 1661992959U},
        {"12 34", true, 12},
        {"", false, 0},
        {"   ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"abc", false, 0},
        {"+-1", false, 0},
        {"- 1", false, 0},
        {".5", false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t value = 123456;
        EXPECT_EQ(ScanUnsigned(c.text, value), c.reads) << '"' << c.text << '"';
        EXPECT_EQ(value, c.reads ? c.value : 123456U) << '"' << c.text << '"';
    }
}

struct ScanDoubleCase {
    const char* text;
    bool reads;
    double value;
    int used; // bytes of the text that the number takes, white space included
};

TEST(ScanDouble, ReadsTheDecimalGrammarOnly) {
    const double inf = std::numeric_limits<double>::infinity();
    const ScanDoubleCase cases[] = {
        {"1", true, 1.0, 1},
        {"  2.5x", true, 2.5, 5},
        {"+.5", true, 0.5, 3},
        {"5.", true, 5.0, 2},
        {"-0", true, -0.0, 2},
        {"1e3", true, 1000.0, 3},
        {"1E+3", true, 1000.0, 4},
        {"2.5e-3", true, 0.0025, 6},
        {"1e", true, 1.0, 1},
        {"1e+", true, 1.0, 1},
        {"1.5.5", true, 1.5, 3},
        {"0x10", true, 0.0, 1},
        {"9.55070008542925", true, 9.55070008542925, 16},
        {"1e400", true, inf, 5},
        {"-1e400", true, -inf, 6},
        {"1e-400", true, 0.0, 6},
        {"0.000000001e-320", true, 0.0, 16},
        {"4e-324", true, 4.9406564584124654e-324, 6},
        {"", false, 0, 0},
        {" ", false, 0, 0},
        {".", false, 0, 0},
        {"+", false, 0, 0},
        {"-.", false, 0, 0},
        {"e5", false, 0, 0},
        {"inf", false, 0, 0},
        {"nan", false, 0, 0},
        {"-infinity", false, 0, 0},
        {"x1", false, 0, 0},
    };
    for (const auto& c : cases) {
        double value = 42.0;
        const char* end = ScanDoublePrefix(c.text, value);
        EXPECT_EQ(end != nullptr, c.reads) << '"' << c.text << '"';
        EXPECT_EQ(ScanDouble(c.text, value), c.reads) << '"' << c.text << '"';
        if (c.reads) {
            EXPECT_EQ(end - c.text, c.used) << '"' << c.text << '"';
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
            EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(value, 42.0) << '"' << c.text << '"';
        }
    }
}

TEST(NumberText, PercentRoundTripSettlesAfterOneReading) {
    const double values[] = {
        48000.0 / 69063.0 * 100.0,
        30000.0 / 69063.0 * 100.0,
        6596.0 / 69063.0 * 100.0,
        4294967295.0 / 24590.0 * 100.0,
        1.0 / 133440.0 * 100.0 * 0.3333333333333333,
    };
    bool anyChanged = false;
    for (const double written : values) {
        const std::string text = FormatDouble(written);
        double read = 0;
        ASSERT_TRUE(ScanDouble(text.c_str(), read)) << text;
        anyChanged = anyChanged || read != written;
        EXPECT_EQ(FormatDouble(read), text);
        double again = 0;
        ASSERT_TRUE(ScanDouble(FormatDouble(read).c_str(), again));
        EXPECT_EQ(again, read) << text;
    }
    // 15 digits do not hold a double: the reading lands beside the value written.
    EXPECT_TRUE(anyChanged);

    for (const std::uint32_t n : {0U, 1U, 69063U, 2147483648U, 4294967295U}) {
        std::uint32_t read = 1;
        ASSERT_TRUE(ScanUnsigned(FormatUnsigned(n).c_str(), read));
        EXPECT_EQ(read, n);
    }
}

// A locale with a decimal comma must not reach any of the texts.
TEST(NumberText, NoLocaleChangesTheDecimalPoint) {
    const char* const candidates[] = {"de_DE.UTF-8", "de_DE.utf8",  "fr_FR.UTF-8", "fr_FR.utf8",
                                      "ru_RU.UTF-8", "nl_NL.UTF-8", "de_DE"};
    const char* chosen = nullptr;
    for (const char* name : candidates) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    const std::string localeText = probe;
    const std::string ours = FormatDouble(12.5);
    const std::string fixed = FormatFixed(12.125, 2, 6);
    double read = 0;
    const bool reads = ScanDouble("2.5", read);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(localeText, "2,5") << chosen;
    EXPECT_EQ(ours, "12.5");
    EXPECT_EQ(fixed, " 12.13");
    EXPECT_TRUE(reads);
    EXPECT_EQ(read, 2.5);
}

} // namespace
