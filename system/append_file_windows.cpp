// The Windows form of append_file.h.
#include "system/append_file.h"

#include "system/text.h"
#include "system/unique_fd.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace quelmar::sys {
namespace {

// The whole file, as far as a lock can reach: the score sheet's lock on a result file.
constexpr DWORD kWholeFile = 0xFFFFFFFF;

std::string Reason(DWORD error) {
    return SystemReason(error);
}

OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Readers (the follower) share the file every way and hold it for a moment only; another writer
// that keeps it from being opened at all is waited for as long as for the lock.
HANDLE OpenToAppend(const std::wstring& name, bool& created) {
    for (DWORD waited = 0;; waited += 10) {
        const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = ::GetLastError();
        if (h != INVALID_HANDLE_VALUE) {
            created = error != ERROR_ALREADY_EXISTS;
            return h;
        }
        if (error != ERROR_SHARING_VIOLATION || waited >= kAppendLockWaitMs) {
            return h;
        }
        ::Sleep(10);
    }
}

DWORD Lock(HANDLE h) {
    for (DWORD waited = 0;; waited += 5) {
        OVERLAPPED whole{};
        if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kWholeFile,
                         kWholeFile, &whole)) {
            return NO_ERROR;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION || waited >= kAppendLockWaitMs) {
            return error;
        }
        ::Sleep(5);
    }
}

// All of bytes at offset; NO_ERROR or the failure (a disk full for a write that takes nothing).
DWORD WriteAt(HANDLE h, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        OVERLAPPED at = At(offset);
        DWORD written = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (!::WriteFile(h, bytes.data(), want, &written, &at)) {
            return ::GetLastError();
        }
        if (written == 0) {
            return ERROR_DISK_FULL;
        }
        bytes.remove_prefix(written);
        offset += written;
    }
    return NO_ERROR;
}

} // namespace

std::string AppendWhole(const std::string& path, std::string_view bytes) {
    bool created = false;
    const UniqueFd file(OpenToAppend(Widen(path), created));
    if (!file) {
        return Reason(::GetLastError());
    }
    const HANDLE h = file.Get();
    if (const DWORD failed = Lock(h); failed != NO_ERROR) {
        return failed == ERROR_LOCK_VIOLATION ? "another program holds the file's lock"
                                              : Reason(failed);
    }
    const auto unlock = [h] {
        OVERLAPPED whole{};
        ::UnlockFileEx(h, 0, kWholeFile, kWholeFile, &whole);
    };
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(h, &length)) {
        const DWORD error = ::GetLastError();
        unlock();
        return Reason(error);
    }
    const auto size = static_cast<std::uint64_t>(length.QuadPart);
    std::string data;
    if (size > 0) {
        char last = '\n';
        OVERLAPPED at = At(size - 1);
        DWORD read = 0;
        if (::ReadFile(h, &last, 1, &read, &at) && read == 1 && last != '\n') {
            data += '\n';
        }
    }
    data += bytes;
    // At the end it had when the lock was taken: no other writer can move it while it is held.
    DWORD failed = WriteAt(h, data, size);
    if (failed == NO_ERROR && !::FlushFileBuffers(h)) {
        failed = ::GetLastError();
        if (failed == ERROR_INVALID_FUNCTION || failed == ERROR_INVALID_HANDLE) {
            failed = NO_ERROR; // a device: nothing more to store
        }
    }
    if (failed != NO_ERROR) {
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        if (::SetFilePointerEx(h, end, nullptr, FILE_BEGIN)) {
            ::SetEndOfFile(h);
        }
    }
    unlock();
    (void)created; // NTFS keeps a new file's name with its data: no folder to flush
    return failed == NO_ERROR ? std::string() : Reason(failed);
}

std::string LocalTimeNow() {
    FILETIME utc{};
    ::GetSystemTimeAsFileTime(&utc);
    FILETIME local{};
    SYSTEMTIME t{};
    ::FileTimeToLocalFileTime(&utc, &local);
    ::FileTimeToSystemTime(&local, &t);
    const auto ticks = [](const FILETIME& f) {
        return static_cast<long long>((std::uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime);
    };
    // 100 ns ticks to whole minutes, rounded: the offset is a count of minutes.
    const long long offset =
        (ticks(local) - ticks(utc) + (ticks(local) >= ticks(utc) ? 300000000 : -300000000)) /
        600000000;
    const long long minutes = offset < 0 ? -offset : offset;
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02lld:%02lld", t.wYear,
                  t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, offset < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    return text;
}

} // namespace quelmar::sys
