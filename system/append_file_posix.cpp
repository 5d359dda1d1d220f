// The POSIX form of append_file.h.
#include "system/append_file.h"
#include "system/text.h"

#include "system/unique_fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <type_traits>

namespace quelmar::sys {
namespace {

std::string Reason(int error) {
    return ErrorText(error);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file, and whether this call made it (then its folder has a new name to flush).
UniqueFd OpenToAppend(const std::string& path, bool& created, int& error) {
    constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY;
    created = false;
    for (int tries = 0; tries < 3; ++tries) {
        UniqueFd fd(::open(path.c_str(), kFlags));
        if (fd || errno != ENOENT) {
            error = errno;
            return fd;
        }
        fd = UniqueFd(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666));
        if (fd || errno != EEXIST) { // EEXIST: made by another writer meanwhile
            created = static_cast<bool>(fd);
            error = errno;
            return fd;
        }
    }
    error = EEXIST;
    return {};
}

// Waits for the lock, a poll at a time, so that a writer that hangs holding it costs a bounded
// wait and a clear answer.
int Lock(int fd) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAppendLockWaitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            return errno;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// All of bytes; 0 or the errno of the failure (ENOSPC for a write that takes nothing).
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// A file that cannot be synchronised (a pipe, a device) has nothing more to store.
bool SyncFailed(int result) {
    return result != 0 && errno != EINVAL;
}

} // namespace

std::string AppendWhole(const std::string& path, std::string_view bytes) {
    bool created = false;
    int error = 0;
    const UniqueFd fd = OpenToAppend(path, created, error);
    if (!fd) {
        return Reason(error);
    }
    if (const int failed = Lock(fd.Get()); failed != 0) {
        return failed == EWOULDBLOCK ? "another program holds the file's lock" : Reason(failed);
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        return Reason(errno);
    }
    const bool regular = S_ISREG(st.st_mode);
    const off_t size = regular ? st.st_size : 0;
    std::string data;
    char last = '\n';
    if (size > 0 && ::pread(fd.Get(), &last, 1, size - 1) == 1 && last != '\n') {
        data += '\n';
    }
    data += bytes;
    int failed = WriteAll(fd.Get(), data);
    if (failed == 0 && SyncFailed(::fdatasync(fd.Get()))) {
        failed = errno;
    }
    if (failed != 0) {
        // The lock keeps every other writer out: whatever lies past the old end is this write's.
        if (regular && ::ftruncate(fd.Get(), size) != 0) {
            // The write's failure is the one to report: the cut is tried once.
        }
        return Reason(failed);
    }
    if (created) {
        // The new file's name lives in its folder: without this a power cut can take it.
        const UniqueFd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder && SyncFailed(::fsync(folder.Get()))) {
            return Reason(errno);
        }
    }
    return {};
}

std::string LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff / 60;
    const long minutes = offset < 0 ? -offset : offset;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text, n) + zone;
}

} // namespace quelmar::sys
