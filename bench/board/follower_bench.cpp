// What following a contest file costs, at 3,000 lines (a contest) and at 100,000 (the largest the
// board is measured at), lines made by the score logic:
// - a look after one line was appended: the follower reads back and hashes all it had read, to
//   see a correction in place, then reads the new line; against reading the file's bytes alone
//   in the same pieces, the least any such check can cost;
// - a look at a file unchanged for longer than its timestamps' tick (a poll with nothing new).
// Medians of many looks; the files live in a temporary folder.
//
//   follower_bench [--appends=N]
#include "bench/board/contest_data.h"
#include "follow/file_follower.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

class Counter : public standings::FileFollower::Listener {
public:
    std::uint64_t lines = 0;
    void Lines(std::uint64_t, const std::vector<std::string_view>& batch) override {
        lines += batch.size();
    }
    void Overlong(std::uint64_t, std::uint64_t) override {}
    void Restarted() override { lines = 0; }
};

bool AppendLine(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    return ::close(fd) == 0 && ok;
}

// The floor: the file's bytes read in the follower's pieces, nothing done with them.
double ReadAloneUs(const std::string& path) {
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> piece(64 << 10);
    off_t at = 0;
    for (ssize_t n; (n = ::pread(fd, piece.data(), piece.size(), at)) > 0; at += n) {
    }
    ::close(fd);
    return MicrosecondsSince(start);
}

bool Measure(const std::string& dir, int lines, int appends) {
    const std::string path = dir + "/contest-" + std::to_string(lines) + ".txt";
    quelmar::bench::ContestLines contest;
    if (!contest.Write(path, lines)) {
        std::perror(path.c_str());
        return false;
    }
    standings::FileFollower follower(path);
    Counter counter;
    follower.Check(counter);
    std::vector<double> look;
    std::vector<double> event;
    std::vector<double> read;
    for (int i = 0; i < appends; ++i) {
        for (const auto compare : {standings::FileFollower::Compare::IfChanged,
                                   standings::FileFollower::Compare::Later}) {
            if (!AppendLine(path, contest.Next())) {
                std::perror(path.c_str());
                return false;
            }
            const auto start = Clock::now();
            follower.Check(counter, compare);
            (compare == standings::FileFollower::Compare::Later ? event : look)
                .push_back(MicrosecondsSince(start));
        }
        read.push_back(ReadAloneUs(path));
    }
    if (counter.lines != std::uint64_t(lines) + 2 * std::uint64_t(appends)) {
        std::fprintf(stderr, "the follower read %llu lines of %d\n",
                     static_cast<unsigned long long>(counter.lines), lines + 2 * appends);
        return false;
    }
    // Older than the follower's margin for timestamps kept in ticks: nothing to read back.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    follower.Check(counter);
    std::vector<double> idle;
    for (int i = 0; i < 1000; ++i) {
        const auto start = Clock::now();
        follower.Check(counter);
        idle.push_back(MicrosecondsSince(start));
    }
    const double lookUs = Median(look);
    const double readUs = Median(read);
    std::printf("%d lines (%.1f MB, %.0f bytes a line), median of %d appends:\n", lines,
                double(follower.Offset()) / 1e6, double(follower.Offset()) / (lines + 2 * appends),
                appends);
    std::printf("  look after an append: %.3f ms; reading the file alone: %.3f ms (%.1fx)\n",
                lookUs / 1e3, readUs / 1e3, lookUs / readUs);
    std::printf("  look on an append's event, comparing later: %.3f ms\n", Median(event) / 1e3);
    std::printf("  look with nothing new, file settled: %.1f us (median of 1,000)\n", Median(idle));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int appends = 200;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--appends=", 10) == 0) {
            appends = std::max(1, std::atoi(argv[i] + 10));
        }
    }
    std::string dir = (std::filesystem::temp_directory_path() / "quelmar-follow-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const bool ok = Measure(dir, 3000, appends) && Measure(dir, 100000, appends / 4 + 1);
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
