// The conversion to UTF-8 the way the C library's iconv makes it, for the tests, fuzzers and
// benchmarks that hold Cp932ToUtf8's table against it. Not for the program's own readers and
// writers: they call Cp932ToUtf8.
#pragma once

#include <string>
#include <string_view>

namespace cp932_detail {

// What Cp932ToUtf8 gives, made by iconv alone with no table.
std::string IconvCp932ToUtf8(std::string_view bytes);

// Whether Cp932ToUtf8 has its table (false when the C library has no converter).
bool HasTable();

} // namespace cp932_detail
