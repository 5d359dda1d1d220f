# Hardening of the programs that are shipped: what Debian's dpkg-buildflags
# gives with hardening=+all (position-independent executables, read-only
# relocations bound at start-up, fortified sources, stack protection). The dev
# preset leaves it to its sanitizers, which check more; fortification needs an
# optimised build anyway.
option(QUELMAR_HARDENING "Build hardened, as a Debian package is" OFF)
if(QUELMAR_HARDENING)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat
                      -Werror=format-security)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

# `cmake --install --strip` and CPack strip as Debian does.
if(QUELMAR_HARDENING)
  set(CMAKE_STRIP ${CMAKE_CURRENT_LIST_DIR}/strip-for-debian)
endif()
