/*
 * Fills the whole buffer with one BCryptGenRandom call on the system's preferred generator, so no
 * algorithm handle has to be opened.
 */
#include "system/random.h"

#include <string>

#include <windows.h>

#include <bcrypt.h>
#include <limits>

namespace quelmar::sys {

std::string RandomBytes(void* out, std::size_t size) {
    // The call takes a 32-bit ULONG length: 2^32 + 16 would be cast to 16.
    if (size > std::numeric_limits<ULONG>::max()) {
        return "too many random bytes asked for at once";
    }
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
        return "BCryptGenRandom failed (status " + std::to_string(static_cast<long>(status)) + ")";
    }
    return {};
}

} // namespace quelmar::sys
