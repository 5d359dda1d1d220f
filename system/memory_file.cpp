#include "system/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quelmar::sys {

MemoryFile::MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
    if (!fd_) {
        throw std::system_error(errno, std::generic_category());
    }
}

std::string MemoryFile::Name() const {
    return "/proc/self/fd/" + std::to_string(fd_.Get());
}

int MemoryFile::ReadAll(const std::function<void(std::string_view)>& piece) const {
    std::string buffer(1 << 20, '\0');
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd_.Get(), buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return 0;
        }
        piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        at += n;
    }
}

} // namespace quelmar::sys
