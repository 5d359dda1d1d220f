// Start-up of quelmar.exe against a bare Win32 dialog with the same 28 controls
// built the same way, in one run: the time from process creation to the first
// paint of the dialog, and the peak working set then. Each program runs the
// given number of times, alternately; the medians are compared.
//
//   app_startup_win32_bench [--runs=N]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Sample {
    double ms = 0;
    double mib = 0;
};

std::wstring Beside(const wchar_t* name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

bool RunOnce(const std::wstring& program, Sample& sample) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return false;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + program + L"\"";
    PROCESS_INFORMATION process{};
    LARGE_INTEGER start{};
    QueryPerformanceCounter(&start);
    const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        std::fprintf(stderr, "cannot start %ls\n", program.c_str());
        return false;
    }
    std::string text;
    char buffer[256];
    DWORD got = 0;
    // Up to the line's end only: a process of the system's that the program
    // started (Wine's desktop) may hold the pipe open long after.
    while (text.find('\n') == std::string::npos &&
           ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, 20000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    long long paint = 0;
    unsigned long long peak = 0;
    if (std::sscanf(text.c_str(), "first_paint_qpc=%lld peak_kib=%llu", &paint, &peak) != 2) {
        std::fprintf(stderr, "%ls reported no first paint: %s\n", program.c_str(), text.c_str());
        return false;
    }
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    sample.ms = static_cast<double>(paint - start.QuadPart) * 1000.0 /
                static_cast<double>(frequency.QuadPart);
    sample.mib = static_cast<double>(peak) / 1024.0;
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::max(1, std::atoi(argv[i] + 7));
        }
    }
    const std::wstring programs[2] = {Beside(L"bench_startup_win32_quelmar.exe"),
                                      Beside(L"bench_startup_win32_baseline.exe")};
    std::vector<double> ms[2];
    std::vector<double> mib[2];
    // One unmeasured round first, so both find the system's libraries and
    // fonts warm.
    for (int round = -1; round < runs; ++round) {
        for (int p = 0; p < 2; ++p) {
            Sample sample;
            if (!RunOnce(programs[p], sample)) {
                return 1;
            }
            if (round >= 0) {
                ms[p].push_back(sample.ms);
                mib[p].push_back(sample.mib);
            }
        }
    }
    const double time[2] = {Median(ms[0]), Median(ms[1])};
    const double memory[2] = {Median(mib[0]), Median(mib[1])};
    std::printf("median of %d runs each\n", runs);
    std::printf("start-up to first paint: quelmar %.1f ms, bare dialog %.1f ms, ratio %.3fx "
                "(aim <= 1.2x)\n",
                time[0], time[1], time[0] / time[1]);
    std::printf("peak working set:        quelmar %.1f MiB, bare dialog %.1f MiB, ratio %.3fx\n",
                memory[0], memory[1], memory[0] / memory[1]);
    return 0;
}
