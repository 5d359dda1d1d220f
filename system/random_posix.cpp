#include "system/random.h"

#include "system/text.h"

#include <cerrno>
#include <sys/random.h>

namespace quelmar::sys {

std::string RandomBytes(void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t got = 0;
    while (got < size) {
        // Blocks only until the system's pool was first seeded, at boot.
        const ssize_t n = ::getrandom(bytes + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ErrorText(errno);
        }
        got += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace quelmar::sys
