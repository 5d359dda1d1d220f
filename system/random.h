// Bytes from the system's own random source, for secrets (the desk's token) and ids that must not
// collide. std::random_device is not promised to be one: it may be a fixed sequence.
#pragma once

#include <cstddef>
#include <string>

namespace quelmar::sys {

// Fills `out` with `size` bytes from getrandom (Linux) or BCryptGenRandom (Windows); "" once it
// did, else why not (the system's text), and then `out` is not to be used.
std::string RandomBytes(void* out, std::size_t size);

} // namespace quelmar::sys
