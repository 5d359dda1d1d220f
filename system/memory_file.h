// An anonymous file in memory (Linux's memfd), for a library that writes only to a file it opens
// by name: the library is given its descriptor's name, the bytes are read back, and nothing is
// left on disk however the program ends. Not on Windows.
#pragma once

#include "system/unique_fd.h"

#include <functional>
#include <string>
#include <string_view>

namespace quelmar::sys {

class MemoryFile {
public:
    // `name` is for the system's listings only; throws std::system_error when none can be made.
    explicit MemoryFile(const char* name);

    // The name that opens it again, for this process.
    std::string Name() const;
    // Hands what it holds to `piece`, from its start, a piece at a time: 0, or the errno of a
    // read that failed.
    int ReadAll(const std::function<void(std::string_view)>& piece) const;

private:
    UniqueFd fd_;
};

} // namespace quelmar::sys
