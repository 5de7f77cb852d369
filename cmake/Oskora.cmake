# Helpers shared by every folder of the tree.

# oskora_add_gtest(NAME name LABELS l1 [l2...] SOURCES s... LIBS l... [ENV K=V...] [TIMEOUT s] [RUN_SERIAL])
# A GoogleTest binary registered as one ctest test carrying the given labels.
function(oskora_add_gtest)
  cmake_parse_arguments(T "RUN_SERIAL" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if(T_ENV)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
  if(T_RUN_SERIAL)
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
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
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    target_sources(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz_driver.cpp)
    if(F_SEEDS_DIR)
      add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${F_SEEDS_DIR})
    else()
      add_test(NAME ${F_NAME} COMMAND ${F_NAME})
    endif()
    set_tests_properties(${F_NAME} PROPERTIES LABELS "${F_LABELS};fuzz" TIMEOUT 300)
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

# oskora_gl_test(test...): tests that draw through Mesa's GL. The GL driver modules are
# unloaded before LeakSanitizer runs, so their allocations show as leaks of unknown
# modules that no suppression can name: leak checking is off for these tests in the
# address-sanitizer build (the renderer's own paths are leak-checked by its other tests).
function(oskora_gl_test)
  if(OSKORA_SANITIZE STREQUAL "address")
    foreach(t IN LISTS ARGN)
      set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    endforeach()
  endif()
endfunction()
