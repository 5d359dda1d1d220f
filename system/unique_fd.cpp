/*
 * Closes a descriptor or handle with the platform's own call, ignoring its result.
 */
#include "system/unique_fd.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quelmar::sys {

void UniqueFd::Close(Native fd) noexcept {
#ifdef _WIN32
    ::CloseHandle(fd);
#else
    ::close(fd);
#endif
}

} // namespace quelmar::sys
