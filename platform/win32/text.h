// Texts between the program's forms and the system's UTF-16: the program's own
// texts are UTF-8, names and titles are code page 932 bytes, converted by the
// project's tables and never by the system's code page 932 (whose table
// differs from them in 14 characters).
#pragma once

#include "platform/types.h"

#include <string>
#include <string_view>

namespace quelmar::platform {

// UTF-8 to UTF-16; bytes that form no character become U+FFFD.
std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

std::wstring Cp932ToWide(std::string_view bytes);
// A character that code page 932 cannot hold becomes "?".
std::string WideToCp932(std::wstring_view text);

// The whole text of a window.
std::wstring WindowText(HWND hWnd);

// The executable's full path, any length.
std::wstring ExecutablePath();

} // namespace quelmar::platform
