// Appending one result line to an empty file and to a 1 GiB sparse file: the
// file is never read, so the two must cost the same. Both are timed in turn in
// one loop, so a busy machine slows both alike; the program prints the ratio
// and fails when it reaches 1.1. The flush to the disk is left out through the
// system-call seam: its cost is the disk's, measured in flush_bench.cpp.
#include "bench/export/median_ratio.h"
#include "export/result_file.h"
#include "platform/qt/file_syscalls.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench_export::g_dir;
using bench_export::g_ratios;
using bench_export::kLine;

constexpr double kLimit = 1.1;
constexpr off_t kSparseSize = off_t{1} << 30;

// A fresh file of `size` bytes, all of it a hole. Both files are made anew
// for every append, so they differ in nothing but their size. The empty one is
// never cut to 0: ext4 flushes such a file when it is next closed, which would
// time the disk instead of the append.
bool Fresh(const std::string& path, off_t size) {
    ::unlink(path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    return f != nullptr && std::fclose(f) == 0 &&
           (size == 0 || ::truncate(path.c_str(), size) == 0);
}

double TimedAppend(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    AppendLineToFile(path, kLine);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_AppendEmptyAndSparse(benchmark::State& state) {
    const std::string empty = g_dir + "/empty.txt";
    const std::string sparse = g_dir + "/sparse.txt";
    double emptyNs = 0;
    double sparseNs = 0;
    for (auto _ : state) {
        if (!Fresh(empty, 0) || !Fresh(sparse, kSparseSize)) {
            state.SkipWithError("cannot make the files");
            break;
        }
        // Taking turns at going first, so neither gains from the other's
        // warm-up.
        if (state.iterations() % 2 == 0) {
            emptyNs += TimedAppend(empty);
            sparseNs += TimedAppend(sparse);
        } else {
            sparseNs += TimedAppend(sparse);
            emptyNs += TimedAppend(empty);
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["empty_ns"] = emptyNs / n;
    state.counters["sparse_1GiB_ns"] = sparseNs / n;
    state.counters["ratio"] = sparseNs / emptyNs;
    g_ratios.push_back(sparseNs / emptyNs);
    ::unlink(empty.c_str());
    ::unlink(sparse.c_str());
}
BENCHMARK(BM_AppendEmptyAndSparse)->Repetitions(5)->Iterations(5000);

} // namespace

int main(int argc, char** argv) {
    CurrentFileSyscalls().pfnFdatasync = [](int) { return 0; };
    CurrentFileSyscalls().pfnFsync = [](int) { return 0; };
    const std::optional<double> ratio = bench_export::RunForMedianRatio(argc, argv);
    if (!ratio) {
        return 0;
    }
    std::printf("append to a 1 GiB sparse file / to an empty file (median of %zu): %.3f "
                "(limit %.1f) %s\n",
                g_ratios.size(), *ratio, kLimit, *ratio < kLimit ? "OK" : "OVER THE LIMIT");
    return *ratio < kLimit ? 0 : 1;
}
