# Helpers shared by every folder of the tree.

# oskora_add_gtest(NAME name LABELS l1 [l2...] SOURCES s... LIBS l... [ENV K=V...] [TIMEOUT s] [RUN_SERIAL])
# A GoogleTest binary registered as one ctest test carrying the given labels.
function(oskora_add_gtest)
  cmake_parse_arguments(T "RUN_SERIAL" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} oskora_gtest_main GTest::gtest Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  oskora_test_may_skip(${T_NAME})
  if(T_ENV)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
  if(T_RUN_SERIAL)
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# oskora_test_may_skip(test...): ctest reports the tests as skipped when they exit with 77, as
# the GoogleTest mains do when a test skipped and none failed (tests/skip_status.h). Elsewhere
# that status fails the test.
function(oskora_test_may_skip)
  set_tests_properties(${ARGN} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# oskora_add_fuzzer(NAME name LABELS l... SOURCES s... LIBS l... [SEEDS_DIR dir])
# The sources define LLVMFuzzerTestOneInput. With OSKORA_FUZZ and clang this is a libFuzzer
# binary; otherwise it links a small driver that runs the seeds and a bounded batch of
# random and mutated inputs, registered as a ctest test.
function(oskora_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;SEEDS_DIR" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  target_include_directories(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(OSKORA_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The tree itself is built with -fsanitize=fuzzer-no-link (top-level CMakeLists.txt).
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY OSKORA_FUZZ_TARGETS ${F_NAME})
    set_target_properties(${F_NAME} PROPERTIES OSKORA_FUZZ_SEEDS "${F_SEEDS_DIR}")
  else()
    target_sources(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz_driver.cpp)
    if(F_SEEDS_DIR)
      add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${F_SEEDS_DIR})
    else()
      add_test(NAME ${F_NAME} COMMAND ${F_NAME})
    endif()
    set_tests_properties(${F_NAME} PROPERTIES LABELS "${F_LABELS};fuzz" TIMEOUT 300)
    # A sanitizer slows every input several times: a smaller batch keeps the run bounded.
    if(NOT OSKORA_SANITIZE STREQUAL "")
      set_property(TEST ${F_NAME} APPEND PROPERTY ENVIRONMENT OSKORA_FUZZ_RUNS=2000)
    endif()
  endif()
endfunction()

# oskora_shared_library(name sources...): a deliverable shared library with hidden symbols by default
function(oskora_shared_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  oskora_no_undefined(${name})
endfunction()

# Shared libraries must resolve every symbol at link time, except with clang's
# sanitizers, whose runtime is linked into executables only.
function(oskora_no_undefined name)
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (OSKORA_FUZZ OR NOT OSKORA_SANITIZE STREQUAL "")))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# oskora_sanitizer_options(TESTS t... [ASAN option...] [LSAN_SUPPRESSIONS file...]
#                          [TSAN_SUPPRESSIONS file...])
# Sanitizer settings of some tests, added to those that scripts/test sets, never replacing
# them. A sanitizer reads one suppressions file, so a test's own join the tree's
# (tests/sanitizers/) in one file of the build folder. Ignored without the matching sanitizer.
function(oskora_sanitizer_options)
  cmake_parse_arguments(S "" "" "TESTS;ASAN;LSAN_SUPPRESSIONS;TSAN_SUPPRESSIONS" ${ARGN})
  set(mods "")
  if(OSKORA_SANITIZE STREQUAL "address")
    foreach(option IN LISTS S_ASAN)
      list(APPEND mods "ASAN_OPTIONS=string_append: ${option}")
    endforeach()
    set(kind lsan)
    set(files ${S_LSAN_SUPPRESSIONS})
  elseif(OSKORA_SANITIZE STREQUAL "thread")
    set(kind tsan)
    set(files ${S_TSAN_SUPPRESSIONS})
  endif()
  if(files)
    file(READ ${CMAKE_SOURCE_DIR}/tests/sanitizers/${kind}.supp content)
    foreach(f IN LISTS files)
      file(READ ${f} more)
      string(APPEND content "${more}")
    endforeach()
    list(GET S_TESTS 0 first)
    set(combined ${CMAKE_BINARY_DIR}/sanitizers/${first}-${kind}.supp)
    file(CONFIGURE OUTPUT ${combined} CONTENT "${content}")
    string(TOUPPER ${kind} var)
    list(APPEND mods "${var}_OPTIONS=string_append: suppressions=${combined}")
  endif()
  if(mods)
    set_property(TEST ${S_TESTS} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${mods})
  endif()
endfunction()

# oskora_without_gl(test...): the tests (and the programs they start) run with GL off in Qt
# and in SDL, which then draws with its software renderer; no GL driver module is loaded.
# SDL gets no GL library at all: SDL_RENDER_DRIVER=software alone would still let the
# renderer load GL to see whether it can.
function(oskora_without_gl)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT
    QT_XCB_GL_INTEGRATION=none SDL_OPENGL_LIBRARY=/nonexistent/libGL.so.1)
endfunction()

# Mesa's GL driver modules are unloaded before LeakSanitizer runs, so their allocations show
# as leaks of unknown modules that no suppression can name. Under AddressSanitizer:
# oskora_asan_without_gl(test...): the tests run without GL, and their leaks are checked.
function(oskora_asan_without_gl)
  if(OSKORA_SANITIZE STREQUAL "address")
    oskora_without_gl(${ARGN})
  endif()
endfunction()

# oskora_asan_draws_with_gl(test...): tests of the renderer's GL path, which must load the
# driver: leak checking is off for them (their software cases are checked by the tests
# without GL).
function(oskora_asan_draws_with_gl)
  oskora_sanitizer_options(TESTS ${ARGN} ASAN detect_leaks=0)
endfunction()

# oskora_add_gui_test(NAME name LABELS l... SOURCES s... LIBS l... [WM] [SCREEN WxH]
#                     [ENV K=V...] [ARGS a...] [TIMEOUT s] [RUN_SERIAL] [NO_MAIN])
# A GoogleTest binary of widgets on a real X server, linked with the GUI test harness
# (tests/gui/GuiTest.h) and its main (which creates the QApplication) unless NO_MAIN, and
# registered as one ctest test (see oskora_gui_test_run).
function(oskora_add_gui_test)
  cmake_parse_arguments(G "WM;RUN_SERIAL;NO_MAIN" "NAME;SCREEN;TIMEOUT" "LABELS;SOURCES;LIBS;ENV;ARGS" ${ARGN})
  add_executable(${G_NAME} ${G_SOURCES})
  set_target_properties(${G_NAME} PROPERTIES AUTOMOC ON)
  if(NOT G_NO_MAIN)
    target_link_libraries(${G_NAME} PRIVATE oskora_gui_test_main)
  endif()
  target_link_libraries(${G_NAME} PRIVATE ${G_LIBS} oskora_gui_test GTest::gtest Threads::Threads)
  target_include_directories(${G_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set(run_args NAME ${G_NAME} TARGET ${G_NAME})
  foreach(flag WM RUN_SERIAL)
    if(G_${flag})
      list(APPEND run_args ${flag})
    endif()
  endforeach()
  foreach(key SCREEN TIMEOUT)
    if(G_${key})
      list(APPEND run_args ${key} ${G_${key}})
    endif()
  endforeach()
  oskora_gui_test_run(${run_args} LABELS ${G_LABELS} ENV ${G_ENV} ARGS ${G_ARGS})
endfunction()

# oskora_append_sanitizer_options(VAR "options" TESTS t...): adds options to the sanitizer
# variable VAR (TSAN_OPTIONS, LSAN_OPTIONS, ...) of the tests, after what scripts/test and the
# caller set there; of two settings of one option the later one holds.
function(oskora_append_sanitizer_options var options)
  cmake_parse_arguments(A "" "" "TESTS" ${ARGN})
  set_property(TEST ${A_TESTS} APPEND PROPERTY ENVIRONMENT_MODIFICATION "${var}=string_append: ${options}")
endfunction()

# oskora_gui_test_run(NAME name TARGET binary LABELS l... [WM] [SCREEN WxH] [ENV K=V...]
#                     [ARGS a...] [TIMEOUT s] [RUN_SERIAL])
# One ctest run of a GUI test binary on its own Xvfb (screen SCREEN, default 1920x1080), with
# openbox when WM is given; labels get "gui" added; screenshots go to
# <build>/test-output/<name>/. A binary may be registered several times (other screens, other
# --gtest_filter in ARGS). RUN_SERIAL runs of the label e2e exclude only each other, outside a
# sanitizer build.
function(oskora_gui_test_run)
  cmake_parse_arguments(R "WM;RUN_SERIAL" "NAME;TARGET;SCREEN;TIMEOUT" "LABELS;ENV;ARGS" ${ARGN})
  if(NOT R_SCREEN)
    set(R_SCREEN 1920x1080)
  endif()
  if(NOT R_TIMEOUT)
    set(R_TIMEOUT 300)
  endif()
  add_test(NAME ${R_NAME} COMMAND $<TARGET_FILE:${R_TARGET}> ${R_ARGS})
  set(env QT_QPA_PLATFORM=xcb OSKORA_GUI_SCREEN=${R_SCREEN}
    OSKORA_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output/${R_NAME})
  if(R_WM)
    list(APPEND env OSKORA_GUI_WM=openbox)
  endif()
  # Under a sanitizer: the X session's suppressions and settings (tests/gui/CMakeLists.txt).
  get_property(sanitizer_env GLOBAL PROPERTY OSKORA_GUI_SANITIZER_ENV)
  list(APPEND env ${sanitizer_env})
  list(APPEND env ${R_ENV})
  set_tests_properties(${R_NAME} PROPERTIES LABELS "${R_LABELS};gui" TIMEOUT ${R_TIMEOUT}
    ENVIRONMENT "${env}")
  oskora_test_may_skip(${R_NAME})
  get_property(sanitizer_var GLOBAL PROPERTY OSKORA_GUI_SANITIZER_VAR)
  get_property(sanitizer_options GLOBAL PROPERTY OSKORA_GUI_SANITIZER_OPTIONS)
  if(sanitizer_var)
    oskora_append_sanitizer_options(${sanitizer_var} "${sanitizer_options}" TESTS ${R_NAME})
  endif()
  if(R_RUN_SERIAL AND "e2e" IN_LIST R_LABELS AND NOT OSKORA_SANITIZE)
    # The program end to end: one run at a time, beside the lighter tests (as beside a loaded
    # machine's other work).
    set_tests_properties(${R_NAME} PROPERTIES RESOURCE_LOCK oskora_program_e2e)
  elseif(R_RUN_SERIAL)
    set_tests_properties(${R_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# oskora_export_only(target [C glob...] [CXX glob...]): a version script that leaves the shared
# library's dynamic symbol table with the matching names alone. C globs match the symbol names,
# CXX globs the demangled names (without spaces); everything else becomes local, the
# libstdc++ and Qt template instances included.
function(oskora_export_only target)
  cmake_parse_arguments(E "" "" "C;CXX" ${ARGN})
  set(map "{\n  global:\n")
  foreach(glob IN LISTS E_C)
    string(APPEND map "    ${glob};\n")
  endforeach()
  if(E_CXX)
    string(APPEND map "    extern \"C++\" {\n")
    foreach(glob IN LISTS E_CXX)
      string(APPEND map "      ${glob};\n")
    endforeach()
    string(APPEND map "    };\n")
  endif()
  string(APPEND map "  local:\n    *;\n};\n")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${file} CONTENT "${map}")
  target_link_options(${target} PRIVATE -Wl,--version-script=${file})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
endfunction()
