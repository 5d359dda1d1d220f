// Shared by the two Windows start-up programs: once a dialog's first frame is
// painted, prints the performance counter (the same clock in every process of
// the system) and the peak working set so far, then ends the dialog.
#pragma once

#include <windows.h>

#include <psapi.h>

#include <cstdio>

namespace quelmar::bench {

inline HHOOK g_paintHook = nullptr;

// Posted behind a dialog's first WM_PAINT: taken from the queue once that
// paint has been dispatched.
inline constexpr UINT kPainted = WM_APP + 0x51;

inline bool IsTopLevelDialog(HWND hWnd) {
    wchar_t className[16] = {};
    return GetClassNameW(hWnd, className, 16) > 0 && lstrcmpW(className, L"#32770") == 0 &&
           (GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) == 0;
}

inline LRESULT CALLBACK OnGetMessage(int code, WPARAM wParam, LPARAM lParam) {
    auto* message = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && g_paintHook != nullptr) {
        if (message->message == WM_PAINT && IsTopLevelDialog(message->hwnd)) {
            PostMessageW(message->hwnd, kPainted, 0, 0);
        } else if (message->message == kPainted) {
            LARGE_INTEGER now{};
            QueryPerformanceCounter(&now);
            PROCESS_MEMORY_COUNTERS memory{};
            memory.cb = sizeof memory;
            GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
            std::printf("first_paint_qpc=%lld peak_kib=%llu\n", now.QuadPart,
                        static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024));
            std::fflush(stdout);
            UnhookWindowsHookEx(g_paintHook);
            g_paintHook = nullptr;
            // The dialog ends as Esc ends it.
            message->message = WM_COMMAND;
            message->wParam = MAKEWPARAM(IDCANCEL, BN_CLICKED);
            message->lParam = 0;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Watches this thread's messages for the end of the first paint of a
// top-level dialog.
inline void WatchFirstPaint() {
    g_paintHook = SetWindowsHookExW(WH_GETMESSAGE, OnGetMessage, nullptr, GetCurrentThreadId());
}

} // namespace quelmar::bench
