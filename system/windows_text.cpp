/*
 * Sets up a Windows console for UTF-8 output and later puts it back, and converts names, arguments
 * and system error texts between UTF-16 and UTF-8. PrepareConsole keeps the old code page in an
 * atomic, and RestoreConsole takes it out again, called either directly or from the control
 * handler, which runs on another thread. Utf8Arguments and Reason both get UTF-16 from the system
 * and pass it through Narrow.
 */
#include "system/windows_text.h"

#include "system/unique_fd.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>

namespace standings {

void CloseSystemHandle(void* handle) noexcept {
    ::CloseHandle(handle);
}

namespace windows {

namespace {

// The console's output code page before the program set it to UTF-8; 0 when it did not.
std::atomic<UINT> g_consoleCodePage{0};
// What the program does at Ctrl+C before the code page is set back.
std::atomic<void (*)()> g_onControl{nullptr};

// Ctrl+C, Ctrl+Break or the console closed: the program's own step, the console's code page set
// back, and the system's own handling (the end of the program) follows.
BOOL WINAPI OnControl(DWORD /*event*/) {
    // Loaded once into a local, so the pointer tested is the pointer called.
    if (void (*step)() = g_onControl.load()) {
        step();
    }
    RestoreConsole();
    return FALSE;
}

// The static local registers the handler on the first call only, however often PrepareConsole
// runs; a failure is remembered too and not retried.
bool HandlingControl() {
    static const bool handling = ::SetConsoleCtrlHandler(OnControl, TRUE) != 0;
    return handling;
}

} // namespace

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
    return wide;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), n, nullptr, nullptr);
    return narrow;
}

std::string Reason(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0,
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): as ALLOCATE_BUFFER asks
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || text == nullptr) {
        return "system error " + std::to_string(error);
    }
    std::wstring_view reason(text, n);
    // Trims in whatever order the characters come: "Access is denied.\r\n" becomes "Access is
    // denied".
    while (!reason.empty() && (reason.back() == L'\r' || reason.back() == L'\n' ||
                               reason.back() == L'.' || reason.back() == L' ')) {
        reason.remove_suffix(1);
    }
    std::string utf8 = Narrow(reason);
    ::LocalFree(text);
    return utf8;
}

std::vector<std::string> Utf8Arguments() {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    // On failure the result is empty, without even the program name.
    if (wide == nullptr) {
        return arguments;
    }
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Each argument is copied, so the single block holding the array and its strings can be
        // freed afterwards.
        arguments.push_back(Narrow(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

void PrepareConsole(void (*onControl)()) {
    // Stored before the handler is registered, so an early Ctrl+C already finds the step.
    g_onControl.store(onControl);
    const bool handling = HandlingControl();
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which tells a console from a file or pipe;
    // one such stream is enough.
    const bool console = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ||
                         ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    const UINT before = ::GetConsoleOutputCP();
    // Without the handler, Ctrl+C would leave the console in UTF-8, so the page is then not
    // changed. From page 932, 932 is saved; a second call sees 65001 and keeps that saved value.
    if (console && before != CP_UTF8 && handling && ::SetConsoleOutputCP(CP_UTF8) != 0) {
        g_consoleCodePage.store(before);
    }
}

void RestoreConsole() {
    // The exchange leaves 0 behind, so if the control thread and the normal exit both get here,
    // only one sets the page back.
    if (const UINT before = g_consoleCodePage.exchange(0); before != 0) {
        ::SetConsoleOutputCP(before);
    }
}

} // namespace windows
} // namespace standings
