# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, which
# std::thread and std::mutex need). Programs link the C++ runtime, libgcc and winpthread
# statically: an .exe needs no DLL beside the system's. Tests run under Wine through cmake/wine-run,
# in a prefix inside the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUELMAR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUELMAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELMAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELMAR_MINGW_TRIPLE}-windres)

# Libraries and headers from the mingw tree only: /usr/include is Linux's.
set(CMAKE_FIND_ROOT_PATH /usr/${QUELMAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes libstdc++, libgcc and winpthread as archives; the system's DLLs stay dynamic.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Every test and try_run goes through Wine. The prefix lives in the build tree, so a build
# directory removed takes its Windows with it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wine-prefix)
