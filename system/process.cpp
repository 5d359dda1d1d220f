#include "system/process.h"

#include "system/text.h"

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <vector>
#endif

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quelmar::sys {

#ifdef _WIN32

namespace {

// The console's output code page before the program set it to UTF-8; 0 when it did not.
std::atomic<UINT> g_consoleCodePage{0};
// What the program does at Ctrl+C before the code page is set back.
std::atomic<void (*)()> g_onControl{nullptr};

// Ctrl+C, Ctrl+Break or the console closed: the program's own step, the console's code page set
// back, and the system's own handling (the end of the program) follows.
BOOL WINAPI OnControl(DWORD /*event*/) {
    if (void (*step)() = g_onControl.load()) {
        step();
    }
    RestoreConsole();
    return FALSE;
}

bool HandlingControl() {
    static const bool handling = ::SetConsoleCtrlHandler(OnControl, TRUE) != 0;
    return handling;
}

// The command line as the system holds it (UTF-16), in UTF-8.
std::vector<std::string> Utf8Arguments() {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr) {
        return arguments;
    }
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Narrow(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

} // namespace

int Utf8Main(int /*argc*/, char** /*argv*/, int (*run)(int argc, char** argv),
             void (*onControl)()) {
    PrepareConsole(onControl);
    struct RestoreAtEnd {
        RestoreAtEnd() = default;
        RestoreAtEnd(const RestoreAtEnd&) = delete;
        RestoreAtEnd& operator=(const RestoreAtEnd&) = delete;
        ~RestoreAtEnd() { RestoreConsole(); }
    } restore;
    std::vector<std::string> arguments = Utf8Arguments();
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (std::string& a : arguments) {
        pointers.push_back(a.data());
    }
    pointers.push_back(nullptr);
    return run(static_cast<int>(arguments.size()), pointers.data());
}

void PrepareConsole(void (*onControl)()) {
    g_onControl.store(onControl);
    const bool handling = HandlingControl();
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ||
                         ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    const UINT before = ::GetConsoleOutputCP();
    if (console && before != CP_UTF8 && handling && ::SetConsoleOutputCP(CP_UTF8) != 0) {
        g_consoleCodePage.store(before);
    }
}

void RestoreConsole() {
    if (const UINT before = g_consoleCodePage.exchange(0); before != 0) {
        ::SetConsoleOutputCP(before);
    }
}

std::wstring ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

#else

int Utf8Main(int argc, char** argv, int (*run)(int argc, char** argv), void (* /*onControl*/)()) {
    return run(argc, argv);
}

void PrepareConsole(void (* /*onControl*/)()) {}

void RestoreConsole() {}

#endif

void GiveMemoryBack() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace quelmar::sys
