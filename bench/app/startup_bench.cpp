// Start-up of quelmar against a bare Qt dialog with the same 28 controls, in
// one run: the time from process start to the first paint of the dialog, and
// the peak memory at that moment. Each program runs the given number of times,
// alternately; the medians are compared.
//
//   app_startup_bench [--runs=N]
#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Sample {
    double ms = 0;
    double mib = 0;
};

long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Runs `program` once; false when it reported nothing.
bool RunOnce(const char* program, Sample& sample) {
    int out[2];
    if (pipe(out) != 0) {
        return false;
    }
    const long long start = MonotonicNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long long paint = 0;
    long peak = 0;
    if (std::sscanf(text.c_str(), "first_paint_ns=%lld peak_kib=%ld", &paint, &peak) != 2 ||
        !WIFEXITED(status)) {
        std::fprintf(stderr, "%s reported no first paint (status %d): %s\n", program, status,
                     text.c_str());
        return false;
    }
    sample.ms = static_cast<double>(paint - start) / 1e6;
    sample.mib = static_cast<double>(peak) / 1024.0;
    return true;
}

double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 15;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--runs=")) {
            runs = std::max(1, arg.mid(7).toInt());
        }
    }
    // The same platform for both: the desktop's when there is one, else
    // offscreen.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");

    const char* programs[2] = {QUELMAR_PROBED, BASELINE_PROGRAM};
    QList<double> ms[2];
    QList<double> mib[2];
    // One unmeasured round first, so both find the libraries and fonts in the
    // page cache.
    for (int round = -1; round < runs; ++round) {
        for (int p = 0; p < 2; ++p) {
            Sample sample;
            if (!RunOnce(programs[p], sample)) {
                return 1;
            }
            if (round >= 0) {
                ms[p] << sample.ms;
                mib[p] << sample.mib;
            }
        }
    }

    const double time[2] = {Median(ms[0]), Median(ms[1])};
    const double memory[2] = {Median(mib[0]), Median(mib[1])};
    std::printf("platform %s, median of %d runs each\n", platform != nullptr ? platform : "desktop",
                runs);
    std::printf("start-up to first paint: quelmar %.1f ms, bare dialog %.1f ms, ratio %.3fx "
                "(aim <= 1.15x)\n",
                time[0], time[1], time[0] / time[1]);
    std::printf("peak memory (VmHWM):     quelmar %.1f MiB, bare dialog %.1f MiB, ratio %.3fx "
                "(aim <= 1.15x)\n",
                memory[0], memory[1], memory[0] / memory[1]);
    return 0;
}
