// quelmar-standings on a contest of a million lines against what an organiser would type
// instead, measured in the same run:
//   - `--format csv` against `LC_ALL=C sort -t ' ' -k1,1 -rn`: aim at most 1.0x;
//   - against `wc -l`, the cost of reading the file at all: aim at most 8x;
//   - peak memory against the file's size: aim at most 1.5x;
//   - one more line on a live 100,000-line contest, ranked again and its top row read: aim at
//     most 1 ms, shown also against reading and checking that line alone.
// The programs take turns several times, each writing a new output file, and each one's best time
// counts. The contest file is written with the score logic into the build tree on first use.

#include "standings/contest.h"
#include "standings/reader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    long maxRssKb = 0;
    bool ok = false;
};

// Runs argv with standard output to `out`; returns its wall time and peak memory.
Run Spawn(const std::vector<std::string>& args, const std::string& out) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Diagnostics (a CSV run names the superseded entries) are not what is measured.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Each run writes a new file: truncating the last run's output would make this one wait for
    // the file system to write that out, a cost of the last run and not of this one.
    ::unlink(out.c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Run r;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return r;
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

// Each program's best of `runs`, the programs taking turns, so that each best comes from the
// same stretch of a machine whose load may change from second to second.
std::vector<Run> Best(const std::vector<std::vector<std::string>>& programs, const std::string& out,
                      int runs) {
    std::vector<Run> best(programs.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const Run r = Spawn(programs[p], out);
            if (!r.ok) {
                std::fprintf(stderr, "standings_bench: %s failed\n", programs[p][0].c_str());
                std::exit(1);
            }
            if (i == 0 || r.seconds < best[p].seconds) {
                best[p].seconds = r.seconds;
            }
            best[p].maxRssKb = std::max(best[p].maxRssKb, r.maxRssKb);
            best[p].ok = true;
        }
    }
    return best;
}

void Figure(const char* what, double value, double aim) {
    std::printf("%-52s %6.2f  (aim at most %.1f)  %s\n", what, value, aim,
                value <= aim ? "within" : "OVER");
}

// Microseconds per line fed to a live contest of `base` lines, and per line only read and
// checked.
std::pair<double, double> Incremental(const std::string& contest, std::size_t base,
                                      std::size_t more) {
    std::ifstream in(contest, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; lines.size() < base + more && std::getline(in, line);) {
        lines.push_back(line);
    }
    standings::Contest live;
    const standings::FileId file = live.AddFile("contest");
    live.BeginBatch();
    for (std::size_t i = 0; i < base; ++i) {
        live.Feed(file, static_cast<std::uint32_t>(i + 1), lines[i]);
    }
    live.EndBatch();
    live.RowAt(0);
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = base; i < lines.size(); ++i) {
        live.Feed(file, static_cast<std::uint32_t>(i + 1), lines[i]);
        live.RowAt(0); // what a board showing the top rows asks after every line
    }
    const double fed =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() /
        static_cast<double>(more);
    start = std::chrono::steady_clock::now();
    std::size_t checked = 0;
    for (std::size_t i = base; i < lines.size(); ++i) {
        std::vector<standings::ReadEntry> entries;
        std::string why;
        standings::ReadLine(lines[i], entries, why);
        for (const standings::ReadEntry& e : entries) {
            checked += standings::CheckEntry(e).warnings.size();
        }
    }
    const double read =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() /
        static_cast<double>(more);
    if (checked != 0) {
        std::fprintf(stderr, "standings_bench: the contest file has warnings\n");
    }
    return {fed, read};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: standings_bench STANDINGS MAKE_CONTEST WORKDIR [RUNS]\n");
        return 2;
    }
    const std::string standings = argv[1];
    const std::string workdir = argv[3];
    const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    const std::string contest = workdir + "/contest-1000000.txt";
    struct stat st {};
    if (stat(contest.c_str(), &st) != 0) {
        if (Spawn({argv[2], contest, "1000000", "1"}, "/dev/null").ok != true) {
            std::fprintf(stderr, "standings_bench: cannot write %s\n", contest.c_str());
            return 1;
        }
        stat(contest.c_str(), &st);
    }
    setenv("LC_ALL", "C", 1);
    const std::string out = workdir + "/standings-bench.out";
    // Once first, so every program finds the file in the page cache.
    Spawn({"wc", "-l", contest}, out);
    const std::vector<Run> best = Best({{"wc", "-l", contest},
                                        {"sort", "-t", " ", "-k1,1", "-rn", contest},
                                        {standings, "--format", "csv", contest}},
                                       out, runs);
    const Run& wc = best[0];
    const Run& sort = best[1];
    const Run& csv = best[2];

    std::printf("contest file: 1,000,000 lines, %.1f MB\n", static_cast<double>(st.st_size) / 1e6);
    std::printf("wc -l %.3f s, sort %.3f s, quelmar-standings --format csv %.3f s, peak %.1f MB\n",
                wc.seconds, sort.seconds, csv.seconds, static_cast<double>(csv.maxRssKb) / 1e3);
    Figure("quelmar-standings --format csv / sort -k1,1 -rn", csv.seconds / sort.seconds, 1.0);
    Figure("quelmar-standings --format csv / wc -l", csv.seconds / wc.seconds, 8.0);
    Figure("peak memory / file size",
           static_cast<double>(csv.maxRssKb) * 1024.0 / static_cast<double>(st.st_size), 1.5);
    const auto [fed, read] = Incremental(contest, 100000, 2000);
    std::printf("one more line on a 100,000-line contest: %.1f us; reading and checking it alone: "
                "%.1f us (%.1fx)\n",
                fed, read, fed / read);
    Figure("one more line on 100,000, in milliseconds", fed / 1000.0, 1.0);
    return 0;
}
