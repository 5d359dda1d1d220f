// Code page 932 on Windows is the program's own tables, the same as on Linux (glibc's CP932), not
// the system's: Windows' conversion differs from it in 14 code points, and a result line written
// on one system must read the same on the other.
#include "logic/cp932.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

struct Differing {
    const char* utf8;
    const char* ours; // what glibc's iconv CP932 writes
};

// The system's own conversion, as a program that used it would write.
std::string SystemCp932(const std::string& utf8) {
    wchar_t wide[8] = {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide, 8);
    char bytes[16] = {};
    const int m = ::WideCharToMultiByte(932, 0, wide, n, bytes, sizeof bytes, nullptr, nullptr);
    return std::string(bytes, static_cast<std::size_t>(m));
}

TEST(Cp932OnWindows, TheProgramsTablesWriteWhatTheSystemWouldNot) {
    const Differing cases[] = {
        {"\xE3\x80\x9C", "\x81\x60"}, // U+301C WAVE DASH
        {"\xE2\x80\x96", "\x81\x61"}, // U+2016 DOUBLE VERTICAL LINE
        {"\xE2\x88\x92", "\x81\x7C"}, // U+2212 MINUS SIGN
    };
    for (const Differing& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToCp932(c.utf8), c.ours);
        EXPECT_TRUE(Cp932MissingChars(c.utf8).empty());
        // The system has no character for these: a program that used it would write "?".
        EXPECT_NE(SystemCp932(c.utf8), c.ours);
    }
    // Where both write the same bytes, the tables agree with the system too.
    EXPECT_EQ(Utf8ToCp932("\xEF\xBD\x9E"), SystemCp932("\xEF\xBD\x9E")); // U+FF5E FULLWIDTH TILDE
    EXPECT_EQ(Utf8ToCp932("\xE6\x97\xA5\xE6\x9C\xAC"), SystemCp932("\xE6\x97\xA5\xE6\x9C\xAC"));
}

} // namespace
