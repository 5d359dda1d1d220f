// Code page 932 to UTF-8 by table against iconv on the same names, in the same loop: each
// repetition times both roads in turn over a few thousand names, and the program prints the
// median of the ratios. The same for the text check against the check it replaced (the
// conversion searched for U+FFFD), and for the names' way back from UTF-8.

#include "logic/cp932.h"
#include "tools/cp932_iconv.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kNames = 4096;

// Names of 2 to 11 characters: ASCII, hiragana, katakana, kanji, now and then halfwidth katakana.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::mt19937 gen(932);
        const auto pick = [&gen](unsigned lo, unsigned hi) {
            return static_cast<char>(lo + gen() % (hi - lo + 1));
        };
        std::vector<std::string> v;
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < kNames; ++i) {
            std::string name;
            for (unsigned k = 2 + gen() % 10; k > 0; --k) {
                const unsigned kind = gen() % 20;
                if (kind < 8) {
                    name += pick('a', 'z');
                } else if (kind < 12) {
                    name += '\x82';
                    name += pick(0x9F, 0xF1); // hiragana
                } else if (kind < 15) {
                    name += '\x83';
                    name += pick(0x40, 0x7E); // katakana
                } else if (kind < 19) {
                    name += pick(0x89, 0x97); // kanji, first level
                    name += pick(0x80, 0xFC);
                } else {
                    name += pick(0xB1, 0xDD); // halfwidth katakana
                }
            }
            bytes += name.size();
            v.push_back(std::move(name));
        }
        std::printf("%zu names, %.1f bytes each on average\n", v.size(),
                    static_cast<double>(bytes) / static_cast<double>(v.size()));
        return v;
    }();
    return names;
}

// The same names in UTF-8, as the standings' file names and titles come.
const std::vector<std::string>& Utf8Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const std::string& name : Names()) {
            v.push_back(Cp932ToUtf8(name));
        }
        return v;
    }();
    return names;
}

std::vector<double> g_convertRatios;
std::vector<double> g_checkRatios;
std::vector<double> g_backRatios;

template <class F>
double TimeOverNames(const std::vector<std::string>& names, F f) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : names) {
        f(name);
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

// Times `ours` and `base` over all names in turn, first one then the other, so that a busy
// machine slows both alike. Records base / ours (how many times faster ours is) in `ratios`.
template <class Ours, class Base>
void Compare(benchmark::State& state, const std::vector<std::string>& names,
             std::vector<double>& ratios, Ours ours, Base base) {
    double oursNs = 0;
    double baseNs = 0;
    for (auto _ : state) {
        if (state.iterations() % 2 == 0) {
            oursNs += TimeOverNames(names, ours);
            baseNs += TimeOverNames(names, base);
        } else {
            baseNs += TimeOverNames(names, base);
            oursNs += TimeOverNames(names, ours);
        }
    }
    const double perName = static_cast<double>(state.iterations() * kNames);
    state.counters["table_ns_per_name"] = oursNs / perName;
    state.counters["iconv_ns_per_name"] = baseNs / perName;
    state.counters["speedup"] = baseNs / oursNs;
    ratios.push_back(baseNs / oursNs);
}

void BM_Cp932ToUtf8TableAndIconv(benchmark::State& state) {
    Compare(
        state, Names(), g_convertRatios,
        [](const std::string& name) {
            std::string utf8 = Cp932ToUtf8(name);
            benchmark::DoNotOptimize(utf8.data());
        },
        [](const std::string& name) {
            std::string utf8 = cp932_iconv::Cp932ToUtf8(name);
            benchmark::DoNotOptimize(utf8.data());
        });
}
BENCHMARK(BM_Cp932ToUtf8TableAndIconv)->Repetitions(5)->Iterations(200);

void BM_Cp932IsTextTableAndIconv(benchmark::State& state) {
    Compare(
        state, Names(), g_checkRatios,
        [](const std::string& name) { benchmark::DoNotOptimize(Cp932IsText(name)); },
        [](const std::string& name) {
            const bool text =
                name.find('\0') == std::string::npos &&
                cp932_iconv::Cp932ToUtf8(name).find("\xEF\xBF\xBD") == std::string::npos;
            benchmark::DoNotOptimize(text);
        });
}
BENCHMARK(BM_Cp932IsTextTableAndIconv)->Repetitions(5)->Iterations(200);

void BM_Utf8ToCp932TableAndIconv(benchmark::State& state) {
    Compare(
        state, Utf8Names(), g_backRatios,
        [](const std::string& name) {
            std::string cp932 = Utf8ToCp932(name);
            benchmark::DoNotOptimize(cp932.data());
        },
        [](const std::string& name) {
            std::string cp932 = cp932_iconv::Utf8ToCp932(name);
            benchmark::DoNotOptimize(cp932.data());
        });
}
BENCHMARK(BM_Utf8ToCp932TableAndIconv)->Repetitions(5)->Iterations(200);

void PrintMedian(const char* label, std::vector<double>& ratios) {
    if (ratios.empty()) {
        return;
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-48s %6.1f (median of %zu)\n", label, ratios[ratios.size() / 2], ratios.size());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!cp932_iconv::Available()) {
        std::printf("no CP932 converter: nothing to compare\n");
        return 1;
    }
    Utf8Names();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nTable road against iconv, measured in this run:\n");
    PrintMedian("Cp932ToUtf8: iconv time / table time:", g_convertRatios);
    PrintMedian("Cp932IsText: iconv + U+FFFD search / table:", g_checkRatios);
    PrintMedian("Utf8ToCp932: iconv time / table time:", g_backRatios);
    return 0;
}
