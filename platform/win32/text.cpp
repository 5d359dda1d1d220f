#include "platform/win32/text.h"

#include "logic/cp932.h"

namespace quelmar::platform {

std::wstring Cp932ToWide(std::string_view bytes) {
    return Widen(Cp932ToUtf8(bytes));
}

std::string WideToCp932(std::wstring_view text) {
    return Utf8ToCp932(Narrow(text));
}

std::wstring WindowText(HWND hWnd) {
    const int length = GetWindowTextLengthW(hWnd);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(hWnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

} // namespace quelmar::platform
