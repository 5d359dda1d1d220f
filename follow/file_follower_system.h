// The follower's system calls, one file of them for each system (file_follower_posix.cpp,
// file_follower_windows.cpp, the build takes the system's): a port to a system without them (one
// that only polls) writes these functions, and the reasons' texts, and nothing else. Private to
// follow/.
#pragma once

#include "follow/file_follower.h"
#include "system/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace standings::follower_system {

using quelmar::sys::UniqueFd;

enum class Kind { File, Folder, Other };

// Read-only and never locked; fd is none and `error` the system's code when it cannot be opened.
UniqueFd OpenToRead(const std::string& path, int& error);
// 0, or the system's error code of the failure.
int LookAt(UniqueFd::Native fd, FileFollower::Look& look, Kind& kind);
// The bytes read (0 at the end of the file), or -(the system's error code).
std::int64_t ReadAt(UniqueFd::Native fd, char* data, std::size_t size, std::uint64_t offset);
// The clock that file systems stamp changes with, in the ticks of Look's times.
std::int64_t NowNs();
// Whether the error of OpenToRead says there is no such file.
bool IsMissing(int error);
std::string SystemReason(int error);
// Why a folder is not followed.
std::string FolderReason();

// Look's times count this many ticks a second: nanoseconds on POSIX, the system's 100 ns ticks on
// Windows.
#ifdef _WIN32
inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
#else
inline constexpr std::int64_t kTicksPerSecond = 1'000'000'000;
#endif

} // namespace standings::follower_system
