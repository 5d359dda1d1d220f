// What the Windows forms of the standings' file handling share: the system speaks UTF-16, the
// program UTF-8, and the system's reasons for a failure come from FormatMessageW.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>
#include <vector>

namespace standings::windows {

// UTF-8 to UTF-16 for the system's wide functions (CreateFileW and the like); a byte that
// starts no UTF-8 character becomes U+FFFD, so such a name names no file.
std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);
// The system's text for a GetLastError code, in UTF-8 and without its final full stop and line
// end, as strerror gives its texts.
std::string Reason(unsigned long error);

// The command line as the system holds it (UTF-16), in UTF-8, for the parser: any file name can
// be given whatever the system's code page.
std::vector<std::string> Utf8Arguments();
// Standard output and error as bytes (no line end turned into CR LF), and a console they are
// shown on set to UTF-8 (code page 65001) while the program runs. RestoreConsole sets back what
// it had; so do Ctrl+C, Ctrl+Break and the console closed, after `onControl` when one is given
// (it runs on the system's control thread: it must be safe there), whether or not the code page
// was changed.
void PrepareConsole(void (*onControl)() = nullptr);
void RestoreConsole();

} // namespace standings::windows

#endif
