// The Windows types, messages and constants that the dialog code is written
// against, with their Windows values. On Windows they are the system's own.
#pragma once

#include <cstdint>

#ifdef QUELMAR_PLATFORM_WIN32

#include <windows.h>

// The help topics of dialogs start here (the class library's, not the system's).
inline constexpr DWORD HID_BASE_RESOURCE = 0x00020000;

#else

class QIcon;
class QWidget;

// A window: the widget that stands for it.
using HWND = QWidget*;

using BOOL = int;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

using UINT = unsigned int;
using DWORD = std::uint32_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// An icon loaded from the program's resources; owned by the platform, valid
// for the whole run.
using HICON = const QIcon*;

// Window messages.
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;

// Control notifications, carried by WM_COMMAND. BN_CLICKED is also the code of
// a plain command (a menu item, IDOK, ID_HELP).
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT EN_CHANGE = 0x0300;

// System commands.
inline constexpr UINT SC_MOVE = 0xF010;
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_RESTORE = 0xF120;

// Menu item flags.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// Message box types and answers.
inline constexpr UINT MB_OK = 0x00;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;

inline constexpr UINT MB_ICONMASK = 0xF0;

inline constexpr int CB_ERR = -1;

// A WM_COMMAND's wParam: the control or command id in the low word, the
// notification code in the high word.
constexpr WPARAM MAKEWPARAM(UINT low, UINT high) {
    return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
constexpr UINT LOWORD(WPARAM w) {
    return static_cast<UINT>(w & 0xFFFF);
}
constexpr UINT HIWORD(WPARAM w) {
    return static_cast<UINT>((w >> 16) & 0xFFFF);
}

// Help commands.
inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_FINDER = 0x000B;
inline constexpr DWORD HID_BASE_RESOURCE = 0x00020000;

#endif
