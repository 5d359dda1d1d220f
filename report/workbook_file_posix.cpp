#include "report/workbook_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace standings {

// An anonymous file in memory, named by its descriptor: nothing is left on disk however the
// program ends.
WorkbookFile::WorkbookFile() : fd_(::memfd_create("quelmar-standings.xlsx", MFD_CLOEXEC)) {
    if (!fd_) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the contest's threads have ended by now
        throw OutputError(std::string("cannot make the workbook: ") + std::strerror(errno));
    }
    name_ = "/proc/self/fd/" + std::to_string(fd_.Get());
}

WorkbookFile::~WorkbookFile() = default;

char* WorkbookFile::TemporaryFolder() {
    return nullptr;
}

void WorkbookFile::CopyTo(const Sink& sink) {
    std::string buffer(1 << 20, '\0');
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd_.Get(), buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // NOLINTNEXTLINE(concurrency-mt-unsafe): as above
            throw OutputError(std::string("cannot read the workbook: ") + std::strerror(errno));
        }
        if (n == 0) {
            return;
        }
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        at += n;
    }
}

} // namespace standings
