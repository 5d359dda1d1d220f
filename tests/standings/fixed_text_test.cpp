#include "standings/fixed_text.h"

#include "logic/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using standings::FixedText;

// The fast texts are the sheet's own, on both sides of every kind of rounding boundary.
TEST(FixedText, IsFormatFixedOnBothSidesOfRoundingBoundaries) {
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
    for (int i = 0; i < 20000; ++i) {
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
        for (const auto& [decimals, width] : {std::pair{2, 6}, std::pair{4, 8}, std::pair{2, 0}}) {
            ASSERT_EQ(FixedText(v, decimals, width), FormatFixed(v, decimals, width))
                << FormatDouble(v) << " decimals " << decimals << " width " << width;
        }
    }
}

} // namespace
