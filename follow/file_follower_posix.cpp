#include "follow/file_follower_system.h"
#include "system/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace standings::follower_system {

// Read-only and never locked. O_NONBLOCK: a FIFO put where the file was must not hang the reader.
UniqueFd OpenToRead(const std::string& path, int& error) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    error = fd ? 0 : errno;
    return fd;
}

namespace {

std::int64_t Nanoseconds(const timespec& t) {
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

} // namespace

// 0, or the errno of the failure.
int LookAt(int fd, FileFollower::Look& look, Kind& kind) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    kind = S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
    look.device = st.st_dev;
    look.inode = st.st_ino;
    look.size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    look.mtimeNs = Nanoseconds(st.st_mtim);
    look.ctimeNs = Nanoseconds(st.st_ctim);
    return 0;
}

// The bytes read (0 at the end of the file), or -errno; goes on after a signal.
std::int64_t ReadAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

// The clock that file systems stamp changes with.
std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

bool IsMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// Followers can look on several threads at once: a text safe on any thread.
std::string SystemReason(int error) {
    return quelmar::sys::ErrorText(error);
}

std::string FolderReason() {
    return SystemReason(EISDIR);
}

} // namespace standings::follower_system
