// What the export benchmarks share: a result line as the score sheet writes it, and a main that
// runs the registered benchmarks in a temporary folder of their own and reports the median of the
// ratios they record, one per repetition.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench_export {

// With its double-byte separators.
inline const char* const kLine =
    " 97.1234 contestant\x81\x40Song One 990000/1000000( 99.00)\x81\x40"
    "Song Two 950000/1000000( 95.00)\x81\x40Song Three 975000/1000000( "
    "97.50)\n";

inline std::string g_dir;            // the run's temporary folder, removed after it
inline std::vector<double> g_ratios; // one per repetition

// The median of the ratios recorded, or nothing when no benchmark ran (filtered out).
inline std::optional<double> RunForMedianRatio(int argc, char** argv) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quelmar-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    g_dir = pattern;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_dir);
    if (g_ratios.empty()) {
        std::printf("ratio not measured (the benchmark was filtered out)\n");
        return std::nullopt;
    }
    std::sort(g_ratios.begin(), g_ratios.end());
    return g_ratios[g_ratios.size() / 2];
}

} // namespace bench_export
