# The Windows build (included by the top-level CMakeLists.txt when cross-building with
# cmake/mingw-w64.cmake). Qt is not built for Windows: the folders here are those that need none.

# The generators run on the build host: tools/ built for it as a project of its own in the build
# tree, and its two programs known here by the names the folders use (logic/ runs them).
include(ExternalProject)
set(host_tools_dir ${PROJECT_BINARY_DIR}/host-tools)
set(host_song_table ${host_tools_dir}/tools/quelmar_song_table)
set(host_cp932_table ${host_tools_dir}/tools/quelmar_cp932_table)
set(host_icon_file ${host_tools_dir}/tools/quelmar_icon_file)
ExternalProject_Add(quelmar_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_tools_dir}
  CMAKE_ARGS -DQUELMAR_HOST_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release
             -DQUELMAR_WARNINGS_AS_ERRORS=${QUELMAR_WARNINGS_AS_ERRORS}
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target quelmar_song_table quelmar_cp932_table
                quelmar_icon_file
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_song_table} ${host_cp932_table} ${host_icon_file}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
foreach(tool song_table cp932_table icon_file)
  add_executable(quelmar_${tool} IMPORTED GLOBAL)
  set_target_properties(quelmar_${tool} PROPERTIES IMPORTED_LOCATION ${host_${tool}})
endforeach()

# Header-only Debian libraries, from /usr/include but without the rest of it (Linux's C library
# headers would shadow mingw's): a folder of links to just their own headers.
function(quelmar_host_headers target)
  set(root ${PROJECT_BINARY_DIR}/include/host-headers/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(header IN LISTS ARGN)
    if(NOT EXISTS /usr/include/${header})
      message(FATAL_ERROR "/usr/include/${header} is missing: run scripts/install-deps")
    endif()
    file(CREATE_LINK /usr/include/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root})
endfunction()
quelmar_host_headers(nlohmann_json::nlohmann_json nlohmann)
quelmar_host_headers(CLI11::CLI11 CLI)
# Boost.Beast and Boost.Asio (with Boost.System) are header-only: the web page's server builds
# from the same headers as on Linux, with Winsock (web/CMakeLists.txt).
quelmar_host_headers(Boost::headers boost)

# libxlsxwriter and zlib, compiled from Debian's sources (scripts/fetch-windows-sources fetches
# them): the workbook of quelmar-standings (report/). Their code is C.
enable_language(C)
add_subdirectory(cmake/xlsxwriter)

# quelmar_windows_program(target [CONSOLE] [SHORTCUT name [ARGUMENTS text]])
#
# A program of the Windows release: in the zip and the installer, with a Start-menu shortcut
# `name` when given, which starts in the user's Documents (a console program's opens a command
# prompt there that stays, with the installation folder on its PATH, and runs it with ARGUMENTS).
function(quelmar_windows_program target)
  cmake_parse_arguments(P "CONSOLE" "SHORTCUT;ARGUMENTS" "" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QUELMAR_WINDOWS_PROGRAMS ${target})
  set_property(GLOBAL PROPERTY QUELMAR_WINDOWS_SHORTCUT_${target} "${P_SHORTCUT}")
  set_property(GLOBAL PROPERTY QUELMAR_WINDOWS_SHORTCUT_ARGUMENTS_${target} "${P_ARGUMENTS}")
  set_property(GLOBAL PROPERTY QUELMAR_WINDOWS_CONSOLE_${target} ${P_CONSOLE})
endfunction()

# The score sheet on the Win32 back end of the platform (platform/win32), and the live web page
# (the board of the Windows release).
foreach(dir logic system contest follow report cli standings res platform export app web)
  add_subdirectory(${dir})
endforeach()

# The programs of the release, in the order the read-me names them.
quelmar_windows_program(quelmar SHORTCUT "Quelmar")
quelmar_windows_program(quelmar-standings CONSOLE SHORTCUT "Quelmar standings (command prompt)"
                        ARGUMENTS --help)
quelmar_windows_program(quelmar-web CONSOLE SHORTCUT "Quelmar web page (command prompt)"
                        ARGUMENTS --help)
add_subdirectory(packaging/windows)
