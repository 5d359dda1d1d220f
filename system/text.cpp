/*
 * Turns error codes into UTF-8 text and, on Windows, converts strings between UTF-8 and UTF-16.
 * There SystemReason trims what SystemMessage returns, and SystemMessage fetches UTF-16 text and
 * passes it through Narrow. Elsewhere only ErrorText is built. No state is shared: each call works
 * in its own buffers.
 */
#include "system/text.h"

#ifdef _WIN32
#include <windows.h>

#include <climits>
#endif

#include <cstring>

namespace quelmar::sys {

#ifdef _WIN32

std::string ErrorText(int error) {
    char buffer[256] = {};
    return ::strerror_s(buffer, sizeof buffer, error) == 0 ? buffer : "Unknown error";
}

std::wstring Widen(std::string_view utf8) {
    // The API takes int lengths and treats a length of 0 as an error, so empty input returns
    // early; input above INT_MAX also gives an empty string.
    if (utf8.empty() || utf8.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // With no output buffer the call only measures. The length is explicit, so n counts no
    // terminator: the two bytes of "é" give n = 1.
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

std::string SystemMessage(unsigned long error) {
    wchar_t* text = nullptr;
    // No arguments are passed, so IGNORE_INSERTS is needed to leave placeholders such as %1 as
    // plain text.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0,
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): as ALLOCATE_BUFFER asks
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || text == nullptr) {
        return "system error " + std::to_string(error);
    }
    std::wstring_view message(text, n);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) {
        message.remove_suffix(1);
    }
    // Narrow copies the text, so it must run before LocalFree releases the buffer that message
    // views.
    std::string utf8 = Narrow(message);
    ::LocalFree(text);
    return utf8;
}

std::string SystemReason(unsigned long error) {
    std::string reason = SystemMessage(error);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                               reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

#else

namespace {

// The GNU strerror_r answers its text, the POSIX one fills the buffer; whichever the C library
// has, the overloads take it.
[[maybe_unused]] const char* ReasonText(const char* answer, const char* /*buffer*/) {
    // The GNU form may return a static string and leave the buffer untouched, so the answer is
    // used here and not the buffer.
    return answer;
}
[[maybe_unused]] const char* ReasonText(int failed, const char* buffer) {
    return failed == 0 ? buffer : "Unknown error";
}

} // namespace

std::string ErrorText(int error) {
    char buffer[256] = {};
    return ReasonText(::strerror_r(error, buffer, sizeof buffer), buffer);
}

#endif

} // namespace quelmar::sys
