// What storing a result line on the disk costs: appending with the flush
// (fdatasync) against the same append with the flush turned into a no-op
// through the system-call seam, to the same file on the same file system,
// in turns within one loop. An organiser appends about once a minute, so no
// limit is set; the ratio is printed for the record.
#include "export/result_file.h"
#include "platform/file_syscalls.h"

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

// A line as the score sheet writes it, with its double-byte separators.
const char* const kLine = " 97.1234 contestant\x81\x40Song One 990000/1000000( 99.00)\x81\x40"
                          "Song Two 950000/1000000( 95.00)\x81\x40Song Three 975000/1000000( "
                          "97.50)\n";

std::string g_dir;
std::vector<double> g_ratios;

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
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quelmar-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_dir = pattern;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_dir);

    if (g_ratios.empty()) {
        std::printf("ratio not measured (the benchmark was filtered out)\n");
        return 0;
    }
    std::sort(g_ratios.begin(), g_ratios.end());
    std::printf("append with the flush / without it, in %s (median of %zu): %.1f\n",
                std::filesystem::temp_directory_path().c_str(), g_ratios.size(),
                g_ratios[g_ratios.size() / 2]);
    return 0;
}
