// Memory the program freed, given back to the system: glibc's malloc keeps what was freed, in
// each thread's arena, for the next allocation; after a phase that used much and freed it, the
// program would hold its peak for good. A no-op where the C library has no such call.
#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quelmar::system {

inline void GiveMemoryBack() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace quelmar::system
