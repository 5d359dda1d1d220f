# quelmar_add_test(NAME name SOURCES src... LIBS lib... [GUI] [LABELS l...])
#
# One executable, one CTest test. GUI tests run on Qt's offscreen platform and
# hold the "gui" resource lock, so two of them never fight over focus or timers.
function(quelmar_add_test)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(env
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LC_ALL=C.UTF-8")
  if(T_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen" "QT_QPA_PLATFORMTHEME=")
    set_property(TEST ${T_NAME} PROPERTY RESOURCE_LOCK gui)
  endif()
  set_property(TEST ${T_NAME} PROPERTY ENVIRONMENT "${env}")
  if(T_TIMEOUT)
    set_property(TEST ${T_NAME} PROPERTY TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_LABELS)
    set_property(TEST ${T_NAME} PROPERTY LABELS ${T_LABELS})
  endif()
endfunction()

# quelmar_add_bench(NAME name SOURCES src... LIBS lib...)
#
# A benchmark program; `make bench` runs every one of them in turn through the
# run_benchmarks target.
function(quelmar_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
  set_property(GLOBAL APPEND PROPERTY QUELMAR_BENCHES "${B_NAME}")
  set_property(GLOBAL PROPERTY QUELMAR_BENCH_ARGS_${B_NAME} "${B_ARGS}")
endfunction()
