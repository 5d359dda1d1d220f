#include "follow/file_follower_system.h"
#include "system/text.h"

#include <windows.h>

#include <algorithm>

namespace standings::follower_system {

// Windows: the follower is driven by a poll (the caller's timer), as there is no inotify. Times
// are the system's 100 ns ticks (the "Ns" fields hold those): the comparisons need no more.

// Read-only, never locked, and shared every way: the score sheet appends (and may replace or
// remove the file) while it is open here. Backup semantics open a folder, so that it is told
// apart from a file that cannot be read.
UniqueFd OpenToRead(const std::string& path, int& error) {
    UniqueFd fd(::CreateFileW(quelmar::sys::Widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    error = fd ? 0 : static_cast<int>(::GetLastError());
    return fd;
}

namespace {

std::int64_t Ticks(const LARGE_INTEGER& t) {
    return t.QuadPart;
}

} // namespace

int LookAt(HANDLE fd, FileFollower::Look& look, Kind& kind) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (::GetFileInformationByHandle(fd, &info) == 0 ||
        ::GetFileInformationByHandleEx(fd, FileBasicInfo, &times, sizeof times) == 0) {
        return static_cast<int>(::GetLastError());
    }
    kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Folder
           : ::GetFileType(fd) == FILE_TYPE_DISK                   ? Kind::File
                                                                   : Kind::Other;
    look.device = info.dwVolumeSerialNumber;
    look.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    look.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    look.mtimeNs = Ticks(times.LastWriteTime);
    look.ctimeNs = Ticks(times.ChangeTime);
    return 0;
}

// The bytes read (0 at the end of the file), or -(the system's error code).
std::int64_t ReadAt(HANDLE fd, char* data, std::size_t size, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    if (::ReadFile(fd, data, want, &n, &at) == 0) {
        const DWORD error = ::GetLastError();
        return error == ERROR_HANDLE_EOF ? 0 : -static_cast<std::int64_t>(error);
    }
    return n;
}

// The clock that file systems stamp changes with, in the same ticks.
std::int64_t NowNs() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    return static_cast<std::int64_t>((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

bool IsMissing(int error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME;
}

std::string SystemReason(int error) {
    return quelmar::sys::SystemReason(static_cast<unsigned long>(error));
}

std::string FolderReason() {
    return "is a folder";
}

} // namespace standings::follower_system
