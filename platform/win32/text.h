// Texts between the program's forms and the system's UTF-16: the program's own
// texts are UTF-8, names and titles are code page 932 bytes, converted by the
// project's tables and never by the system's code page 932 (whose table
// differs from them in 14 characters).
#pragma once

#include "platform/types.h"
#include "system/process.h"
#include "system/text.h"

#include <string>
#include <string_view>

namespace quelmar::platform {

// UTF-8 and UTF-16, and the executable's path: the system layer's, which every program shares.
using quelmar::sys::ExecutablePath;
using quelmar::sys::Narrow;
using quelmar::sys::Widen;

std::wstring Cp932ToWide(std::string_view bytes);
// A character that code page 932 cannot hold becomes "?".
std::string WideToCp932(std::wstring_view text);

// The whole text of a window.
std::wstring WindowText(HWND hWnd);

} // namespace quelmar::platform
