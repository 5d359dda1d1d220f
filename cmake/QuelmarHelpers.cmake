# quelmar_test_properties(name timeout labels [VAR=value...])
#
# What every test gets: the sanitizers' settings, a pinned locale and the variables given as its
# environment; its time limit and labels when not empty.
function(quelmar_test_properties name timeout labels)
  set_property(TEST ${name} PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LC_ALL=C.UTF-8" ${ARGN})
  if(timeout)
    set_property(TEST ${name} PROPERTY TIMEOUT ${timeout})
  endif()
  if(labels)
    set_property(TEST ${name} PROPERTY LABELS ${labels})
  endif()
endfunction()

# quelmar_add_test(NAME name SOURCES src... LIBS lib... [GUI] [DESKTOP] [LABELS l...])
#
# One executable, one CTest test, which sees the tests' helpers besides LIBS.
# GUI tests run on Qt's offscreen platform and hold the "gui" resource lock, so
# two of them never fight over focus or timers. DESKTOP tests run on an X server
# of their own with a window manager (tests/common/desktop.py; through the
# emulator in a cross build, Wine), one at a time with the other X servers.
function(quelmar_add_test)
  cmake_parse_arguments(T "GUI;DESKTOP" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quelmar_test_support)
  if(T_DESKTOP)
    # The interpreter by its path: a command that names a target would run under the emulator.
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME ${T_NAME}
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/common/desktop.py
                     ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${T_NAME}>)
    set_property(TEST ${T_NAME} PROPERTY RESOURCE_LOCK xserver)
    if(CMAKE_CROSSCOMPILING)
      # Alone in the prefix's one Wine server: beside the other tests the score sheet's took 161 s
      # instead of 14, and an installer run meanwhile hung.
      set_property(TEST ${T_NAME} PROPERTY RUN_SERIAL TRUE)
    endif()
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  set(env)
  if(T_GUI)
    set(env "QT_QPA_PLATFORM=offscreen" "QT_QPA_PLATFORMTHEME=")
    set_property(TEST ${T_NAME} PROPERTY RESOURCE_LOCK gui)
  endif()
  quelmar_test_properties(${T_NAME} "${T_TIMEOUT}" "${T_LABELS}" ${env})
endfunction()

# quelmar_add_command_test(NAME name COMMAND command... [TIMEOUT s] [LABELS l...])
#
# A test that runs a command (a script, a program under test), with the same environment as
# quelmar_add_test gives its programs.
function(quelmar_add_command_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  quelmar_test_properties(${T_NAME} "${T_TIMEOUT}" "${T_LABELS}")
endfunction()

# quelmar_add_bench(NAME name SOURCES src... LIBS lib...)
#
# A benchmark program, which sees the benchmarks' helpers besides LIBS; `make
# bench` runs every one of them in turn through the run_benchmarks target.
function(quelmar_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} quelmar_bench_support)
  set_property(GLOBAL APPEND PROPERTY QUELMAR_BENCHES "${B_NAME}")
  set_property(GLOBAL PROPERTY QUELMAR_BENCH_ARGS_${B_NAME} "${B_ARGS}")
endfunction()

# quelmar_folder_include(target PUBLIC|PRIVATE|INTERFACE folder...)
#
# Headers are included from the project root ("logic/song_table.h"), but the root on the include
# path would let any target include any folder. Each folder gets a root of its own instead,
# ${PROJECT_BINARY_DIR}/include/<folder>, that holds one link, <folder>, to the folder itself: a
# target sees the folders it names here and those of the targets it links, so a header of a folder
# it may not use is not found and the build fails.
function(quelmar_folder_include target scope)
  foreach(folder IN LISTS ARGN)
    set(root ${PROJECT_BINARY_DIR}/include/${folder})
    file(MAKE_DIRECTORY ${root})
    # Made anew at every configure, so a moved source tree is followed.
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    target_include_directories(${target} ${scope} ${root})
  endforeach()
endfunction()
