// The live board's figures, against their aims:
// - latency from an append of a sheet's line (the score logic's line, appended
//   as the sheet appends it) to the board's repainted frame, median of 50, on
//   the inotify path and on the poll path alone;
// - a 100,000-line contest: time from process start to the first painted
//   frame, and the peak memory then (median of --runs runs of a process of
//   its own);
// - the board's time for one more line on that contest.
//
//   board_bench [--runs=N] [--appends=N] [--latency-only [--file=CONTEST]]
//   board_bench --follow-paints=N --file=CONTEST
//
// --latency-only measures the inotify path's latency alone, on CONTEST when given (appended to),
// so that another benchmark can measure the board while it loads the machine. --follow-paints
// only follows CONTEST and tells when the board painted a change (FollowPaints), for a benchmark
// that changes it from another process.
#include "bench/board/board_probe.h"
#include "bench/board/contest_data.h"
#include "board/board_window.h"
#include "board/contest_feed.h"
#include "export/result_file.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

using namespace quelmar;

namespace {

struct Open {
    double ms = 0;
    double peakMib = 0;
    double lineUs = 0;
    double lineMaxUs = 0;
    double peakEndMib = 0;
};

bool RunProbe(const std::string& file, Open& open) {
    int out[2];
    if (pipe(out) != 0) {
        return false;
    }
    const long long start = bench::NowNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(OPEN_PROBE, OPEN_PROBE, file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, std::size_t(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long long paint = 0;
    long peak = 0;
    long peakEnd = 0;
    std::size_t rows = 0;
    if (std::sscanf(text.c_str(),
                    "first_paint_ns=%lld peak_kib=%ld\nline_us_median=%lf line_us_max=%lf "
                    "rows=%zu peak_end_kib=%ld",
                    &paint, &peak, &open.lineUs, &open.lineMaxUs, &rows, &peakEnd) != 6 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the probe reported nothing (status %d): %s\n", status, text.c_str());
        return false;
    }
    open.ms = double(paint - start) / 1e6;
    open.peakMib = double(peak) / 1024.0;
    open.peakEndMib = double(peakEnd) / 1024.0;
    return true;
}

void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Median milliseconds from an append to the next paint of the board's table
// that shows it.
double Latency(const std::string& file, board::FollowOptions follow, int appends) {
    // Appends come at any moment: spread over the poll's period where the
    // poll alone sees them, a little apart otherwise.
    const unsigned spread = follow.watch ? 100u : unsigned(follow.pollMs);
    bench::ContestLines lines(11);
    board::ContestFeed feed({file}, {}, follow);
    feed.start();
    board::BoardWindow window(feed, {});
    window.resize(1920, 1080);
    window.show();
    Wait(200);

    long long appended = 0;
    bool changed = false;
    QList<double> samples;
    QEventLoop* waiting = nullptr;
    QObject::connect(&feed, &board::ContestFeed::entryArrived, [&] { changed = true; });
    bench::PaintWatch watch([&] {
        if (appended != 0 && changed) {
            samples << double(bench::NowNs() - appended) / 1e6;
            appended = 0;
            if (waiting != nullptr) {
                waiting->quit();
            }
        }
    });
    for (QTableView* table : window.findChildren<QTableView*>()) {
        table->viewport()->installEventFilter(&watch);
    }
    std::mt19937 random(3);
    for (int i = 0; i < appends; ++i) {
        Wait(int(random() % spread));
        const std::string line = lines.Next();
        changed = false;
        appended = bench::NowNs();
        AppendLineToFile(file, line.c_str());
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        if (appended != 0) {
            loop.exec();
        }
        waiting = nullptr;
        appended = 0;
    }
    return samples.size() == appends ? bench::Median(samples) : -1;
}

// Follows the file (and its journal) on a board, and prints "paint_ns=N" (CLOCK_MONOTONIC) at
// each paint of its tables after the feed told of a change, so that another process can time
// its own act (a desk's record) to the board's frame. Ends after `paints` of them or a minute
// and a half without one.
int FollowPaints(const std::string& file, int paints) {
    board::ContestFeed feed({file}, {}, {true, 1000});
    feed.start();
    board::BoardWindow window(feed, {});
    window.resize(1920, 1080);
    window.show();
    Wait(200);
    bool changed = false;
    int told = 0;
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto change = [&] { changed = true; };
    QObject::connect(&feed, &board::ContestFeed::rowInserted, change);
    QObject::connect(&feed, &board::ContestFeed::rowRemoved, change);
    QObject::connect(&feed, &board::ContestFeed::boardReset, change);
    QObject::connect(&feed, &board::ContestFeed::statusChanged, change);
    bench::PaintWatch watch([&] {
        if (!changed) {
            return;
        }
        changed = false;
        std::printf("paint_ns=%lld\n", bench::NowNs());
        std::fflush(stdout);
        idle.start(90000);
        if (++told >= paints) {
            loop.quit();
        }
    });
    for (QTableView* table : window.findChildren<QTableView*>()) {
        table->viewport()->installEventFilter(&watch);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    idle.start(90000);
    loop.exec();
    return told >= paints ? 0 : 1;
}

const char* Verdict(bool ok) {
    return ok ? "within aim" : "OVER AIM";
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    int appends = 50;
    int paints = 0;
    bool latencyOnly = false;
    std::string given;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::sscanf(argv[i], "--runs=%d", &runs);
        std::sscanf(argv[i], "--appends=%d", &appends);
        std::sscanf(argv[i], "--follow-paints=%d", &paints);
        latencyOnly = latencyOnly || arg == "--latency-only";
        if (arg.starts_with("--file=")) {
            given = arg.substr(7);
        }
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + "/quelmar-board-bench-XXXXXX");
    if (paints > 0 && !given.empty()) {
        return FollowPaints(given, paints);
    }
    if (latencyOnly) {
        std::string file = given;
        if (file.empty()) {
            file = QFile::encodeName(dir.filePath("contest-1000.txt")).toStdString();
            if (!bench::ContestLines(5).Write(file, 1000)) {
                return 1;
            }
        }
        const double inotify = Latency(file, {true, 1000}, appends);
        std::printf("append to repainted frame, median of %d appends:\n", appends);
        std::printf("  inotify (and poll): %.1f ms (aim <= 50 ms) %s\n", inotify,
                    Verdict(inotify >= 0 && inotify <= 50));
        return inotify >= 0 ? 0 : 1;
    }
    const std::string big = QFile::encodeName(dir.filePath("contest-100000.txt")).toStdString();

    QList<double> ms;
    QList<double> mib;
    QList<double> line;
    Open open;
    for (int r = 0; r < runs; ++r) {
        // Written afresh each run: the probe appends to it.
        if (!bench::ContestLines().Write(big, 100000)) {
            std::fprintf(stderr, "cannot write %s\n", big.c_str());
            return 1;
        }
        if (!RunProbe(big, open)) {
            return 1;
        }
        ms << open.ms;
        mib << open.peakMib;
        line << open.lineUs;
    }
    const double openMs = bench::Median(ms);
    const double peakMib = bench::Median(mib);
    const double lineUs = bench::Median(line);
    std::printf("100,000-line contest, median of %d runs:\n", runs);
    std::printf("  open to first painted frame: %.0f ms (aim <= 1000 ms) %s\n", openMs,
                Verdict(openMs <= 1000));
    std::printf("  peak memory at that frame:   %.1f MiB (aim < 150 MiB) %s; after 50 lines "
                "more: %.1f MiB\n",
                peakMib, Verdict(peakMib < 150), open.peakEndMib);
    std::printf("  one more line, board's time: %.3f ms median, %.3f ms max (aim <= 1 ms) %s\n",
                lineUs / 1000, open.lineMaxUs / 1000, Verdict(lineUs <= 1000));

    const std::string small = QFile::encodeName(dir.filePath("contest-1000.txt")).toStdString();
    if (!bench::ContestLines(5).Write(small, 1000)) {
        return 1;
    }
    const double inotify = Latency(small, {true, 1000}, appends);
    const double poll = Latency(small, {false, 1000}, appends);
    std::printf("append to repainted frame, median of %d appends on a 1,000-line contest:\n",
                appends);
    std::printf("  inotify (and poll): %.1f ms (aim <= 50 ms) %s\n", inotify,
                Verdict(inotify >= 0 && inotify <= 50));
    std::printf("  poll alone:         %.1f ms (aim <= 1100 ms) %s\n", poll,
                Verdict(poll >= 0 && poll <= 1100));
    return 0;
}
