// quelmar-standings against what an organiser would type instead, `LC_ALL=C sort -t ' ' -k1,1
// -rn`, measured in the same run:
//   - `--format csv` on the contests organisers run, 300 and 3,000 lines: aim at most 1.5x
//     (both are start-up bound);
//   - on a million lines: aim at most 1.0x, and peak memory at most 1.5x the file's size; the
//     same with --threads 1 shows what the threads win;
//   - one more line on a live contest of 3,000 and of 100,000 lines, ranked and its top row
//     read: aim at most 1 ms each; a file of 3,000 lines read again from its start (a board
//     seeing it replaced): aim at most 20 ms.
// The programs take turns several times, each writing a new output file, and each one's best time
// counts. The contest file is written with the score logic into the build tree on first use.

#include "contest/contest.h"

#include <algorithm>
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

namespace {

struct Run {
    double seconds = 0;
    long maxRssKb = 0;
    bool ok = false;
};

// Runs argv with standard output to `out`; returns its wall time and peak memory.
Run Spawn(const std::vector<std::string>& args, const std::string& out) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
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

std::vector<std::string> Lines(const std::string& contest, std::size_t count) {
    std::ifstream in(contest, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; lines.size() < count && std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void FeedBatch(standings::Contest& c, standings::FileId file, const std::vector<std::string>& lines,
               std::size_t count) {
    c.BeginBatch();
    for (std::size_t i = 0; i < count; ++i) {
        c.Feed(file, static_cast<std::uint32_t>(i + 1), lines[i]);
    }
    c.EndBatch();
}

// Microseconds per line fed to a live contest of `base` lines.
double Incremental(const std::vector<std::string>& lines, std::size_t base) {
    standings::Contest live;
    const standings::FileId file = live.AddFile("contest");
    FeedBatch(live, file, lines, base);
    live.RowAt(0);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = base; i < lines.size(); ++i) {
        live.Feed(file, static_cast<std::uint32_t>(i + 1), lines[i]);
        live.RowAt(0); // what a board showing the top rows asks after every line
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
               .count() /
           static_cast<double>(lines.size() - base);
}

// Milliseconds for a file of `count` lines read again from its start, best of `runs`.
double Reset(const std::vector<std::string>& lines, std::size_t count, int runs) {
    standings::Contest live;
    const standings::FileId file = live.AddFile("contest");
    FeedBatch(live, file, lines, count);
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        live.ResetFile(file);
        FeedBatch(live, file, lines, count);
        live.RowAt(0);
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    }
    return best;
}

// The contest file of `lines` lines in workdir, written on first use.
std::string ContestFile(const std::string& make, const std::string& workdir, long lines) {
    std::string path = workdir + "/contest-" + std::to_string(lines) + ".txt";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 &&
        !Spawn({make, path, std::to_string(lines), "1"}, "/dev/null").ok) {
        std::fprintf(stderr, "standings_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return path;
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
    setenv("LC_ALL", "C", 1);
    const std::string out = workdir + "/standings-bench.out";

    for (const long size : {300L, 3000L}) {
        const std::string contest = ContestFile(argv[2], workdir, size);
        Spawn({"sort", contest}, out); // into the page cache
        const std::vector<Run> best = Best(
            {{"sort", "-t", " ", "-k1,1", "-rn", contest}, {standings, "--format", "csv", contest}},
            out, runs * 4);
        std::printf("%ld lines: sort %.1f ms, quelmar-standings --format csv %.1f ms\n", size,
                    best[0].seconds * 1e3, best[1].seconds * 1e3);
        Figure((std::to_string(size) + " lines, --format csv / sort").c_str(),
               best[1].seconds / best[0].seconds, 1.5);
    }

    const std::string contest = ContestFile(argv[2], workdir, 1000000);
    struct stat st {};
    stat(contest.c_str(), &st);
    Spawn({"wc", "-l", contest}, out);
    const std::vector<Run> best = Best({{"sort", "-t", " ", "-k1,1", "-rn", contest},
                                        {standings, "--format", "csv", contest},
                                        {standings, "--format", "csv", "--threads", "1", contest}},
                                       out, runs);
    const Run& sort = best[0];
    const Run& csv = best[1];
    const Run& one = best[2];
    std::printf("1,000,000 lines, %.1f MB: sort %.3f s, quelmar-standings --format csv %.3f s "
                "(--threads 1: %.3f s), peak %.1f MB\n",
                static_cast<double>(st.st_size) / 1e6, sort.seconds, csv.seconds, one.seconds,
                static_cast<double>(csv.maxRssKb) / 1e3);
    Figure("1,000,000 lines, --format csv / sort", csv.seconds / sort.seconds, 1.0);
    Figure("peak memory / file size",
           static_cast<double>(csv.maxRssKb) * 1024.0 / static_cast<double>(st.st_size), 1.5);

    const std::vector<std::string> lines = Lines(contest, 102000);
    for (const std::size_t base : {std::size_t{3000}, std::size_t{100000}}) {
        const std::vector<std::string> some(
            lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(base) + 2000);
        Figure(("one more line on " + std::to_string(base) + ", in milliseconds").c_str(),
               Incremental(some, base) / 1000.0, 1.0);
    }
    Figure("a 3,000-line file read again, in milliseconds", Reset(lines, 3000, runs * 4), 20.0);
    return 0;
}
