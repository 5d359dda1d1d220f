// What storing a result line on the disk costs: appending with the flush
// (fdatasync) against the same append with the flush turned into a no-op
// through the system-call seam, to the same file on the same file system,
// in turns within one loop. An organiser appends about once a minute, so no
// limit is set; the ratio is printed for the record.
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

int NoSync(int /*fd*/) {
    return 0;
}

double TimedAppend(const std::string& path, bool flush) {
    FileSyscalls& sys = CurrentFileSyscalls();
    sys.pfnFdatasync = flush ? RealFileSyscalls().pfnFdatasync : NoSync;
    sys.pfnFsync = flush ? RealFileSyscalls().pfnFsync : NoSync;
    const auto start = std::chrono::steady_clock::now();
    AppendLineToFile(path, kLine);
    const auto stop = std::chrono::steady_clock::now();
    sys = RealFileSyscalls();
    return std::chrono::duration<double, std::nano>(stop - start).count();
}

void BM_AppendWithAndWithoutFlush(benchmark::State& state) {
    // One file for both, made before the loop: the folder's flush of a new
    // file is a one-off and not what an organiser's minute-by-minute append
    // pays.
    const std::string path = g_dir + "/contest.txt";
    ::unlink(path.c_str());
    AppendLineToFile(path, kLine);
    double flushedNs = 0;
    double plainNs = 0;
    for (auto _ : state) {
        // Taking turns at going first, so neither gains from the other's
        // warm-up.
        if (state.iterations() % 2 == 0) {
            flushedNs += TimedAppend(path, true);
            plainNs += TimedAppend(path, false);
        } else {
            plainNs += TimedAppend(path, false);
            flushedNs += TimedAppend(path, true);
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["flushed_us"] = flushedNs / n / 1000;
    state.counters["plain_us"] = plainNs / n / 1000;
    state.counters["ratio"] = flushedNs / plainNs;
    g_ratios.push_back(flushedNs / plainNs);
    ::unlink(path.c_str());
}
BENCHMARK(BM_AppendWithAndWithoutFlush)->Repetitions(5)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    const std::optional<double> ratio = bench_export::RunForMedianRatio(argc, argv);
    if (!ratio) {
        return 0;
    }
    std::printf("append with the flush / without it, in %s (median of %zu): %.1f\n",
                std::filesystem::temp_directory_path().c_str(), g_ratios.size(), *ratio);
    return 0;
}
