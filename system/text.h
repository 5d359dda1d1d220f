// The system's texts: names are UTF-8 inside the programs and UTF-16 at Windows' wide functions,
// and the system's reasons for a failure, in UTF-8 and worded as strerror words them.
#pragma once

#include <string>
#include <string_view>

namespace quelmar::sys {

// The C library's text for an errno value, as strerror gives it, and safe on any thread (strerror
// may keep its text in one buffer for the whole process).
std::string ErrorText(int error);

#ifdef _WIN32

// UTF-8 to UTF-16 for the system's wide functions (CreateFileW and the like); a byte that
// starts no UTF-8 character becomes U+FFFD, so such a name names no file.
std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// The system's text for a GetLastError code, in UTF-8, without its line end ("system error N"
// where the system has none).
std::string SystemMessage(unsigned long error);
// The same without its final full stop either, as strerror words its texts, for the
// "what: reason" lines of the programs.
std::string SystemReason(unsigned long error);

#endif

} // namespace quelmar::sys
