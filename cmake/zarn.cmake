# Helpers shared by every folder of the build.
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/zarn_pch.cmake)

# Sanitizer builds (clang-14), chosen with ZARN_SANITIZE:
#   ON      ASan+UBSan: the "parsers" aggregate builds the parser tests and
#           the fuzz targets.
#   thread  ThreadSanitizer: the "tsan" aggregate builds the tests marked
#           TSAN (threaded servers under load).
# Either way the tree's other tests, tools and benchmarks are left out.
# Shared libraries must resolve every symbol at link time, except in the
# sanitizer builds, whose runtime symbols come from the executable.
set(ZARN_NO_UNDEFINED -Wl,--no-undefined)
set(ZARN_ASAN OFF)
set(ZARN_TSAN OFF)
if(ZARN_SANITIZE STREQUAL "thread")
  set(ZARN_TSAN ON)
elseif(ZARN_SANITIZE)
  set(ZARN_ASAN ON)
endif()
# The sanitizer builds optimize at -O1 with line tables only, as sanitizers
# and fuzzers are usually built: reports keep file and line, and the two
# builds compile in a good deal less time than at -O2 with full debug info.
if(ZARN_ASAN OR ZARN_TSAN)
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG")
  endforeach()
endif()
if(ZARN_ASAN)
  set(ZARN_NO_UNDEFINED)
  set(ZARN_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${ZARN_SAN_FLAGS})
  # Coverage for the fuzz targets inside the code they test, not only in
  # the fuzzer's own file.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
  add_link_options(-fsanitize=address,undefined)
elseif(ZARN_TSAN)
  set(ZARN_NO_UNDEFINED)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Aggregates of everything the ASan and the TSan builds compile and run.
add_custom_target(parsers)
add_custom_target(tsan)

# A shared library of the system: hidden visibility, only the exports that
# are marked with ZARN_EXPORT are visible.
function(zarn_shared_library name)
  cmake_parse_arguments(A "" "OUTPUT_NAME" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE ${ZARN_NO_UNDEFINED} -Wl,--exclude-libs,ALL)
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# A plug-in or outside module: a shared library named exactly "<name>.so",
# without the "lib" prefix, loaded by file name at run time.
function(zarn_module name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  zarn_shared_library(${name} SOURCES ${A_SOURCES} PRIVATE_LIBS ${A_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
endfunction()

# A GoogleTest executable registered with CTest under one label.
#   zarn_add_gtest(name LABEL engine SOURCES a_unittest.cc LIBS zarn2
#                  [DEPENDS targets built before the test]
#                  [DEFINES NAME="value" ...] [PARSER] [TSAN] [OWN_DISPLAY] [SERIAL])
# OWN_DISPLAY marks tests that send keys or clicks to the X display or read
# its pixels back: each test process gets an Xvfb of its own (see
# zarn_give_own_display), so they run beside the others. SERIAL marks tests
# that share something else they cannot be given apart: they run alone.
# PARSER marks tests of parsers and decoders: they also run in the
# ASan+UBSan build. TSAN marks tests of threaded code that also run in the
# ThreadSanitizer build. A sanitizer build skips every other test, so give
# its definitions with DEFINES and refer to the target otherwise only inside
# if(TARGET ...).
function(zarn_add_gtest name)
  cmake_parse_arguments(A "PARSER;TSAN;OWN_DISPLAY;SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS;DEPENDS;DEFINES" ${ARGN})
  if((ZARN_ASAN AND NOT A_PARSER) OR (ZARN_TSAN AND NOT A_TSAN))
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  zarn_use_test_pch(${name})
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  # Definitions go through here, not a target_compile_definitions after the
  # call: the sanitizer build makes no target for most tests.
  if(A_DEFINES)
    target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  endif()
  # One label per test (gtest_discover_tests cannot pass a list of them):
  # the deliverable's, or "parsers" and "tsan" in the sanitizer builds.
  set(labels ${A_LABEL})
  if(ZARN_ASAN)
    set(labels parsers)
  elseif(ZARN_TSAN)
    set(labels tsan)
  endif()
  if(A_PARSER)
    add_dependencies(parsers ${name})
  endif()
  if(A_TSAN)
    add_dependencies(tsan ${name})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(serial FALSE)
  if(A_SERIAL)
    set(serial TRUE)
  endif()
  if(A_OWN_DISPLAY)
    zarn_give_own_display(${name})
  endif()
  # The tests are listed when CTest starts; on a loaded machine a test
  # program can take longer than CMake's default 5 s to start, which would
  # stop the whole run.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${labels}" TIMEOUT ${A_TIMEOUT} RUN_SERIAL ${serial}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# Runs every test of a test executable on an X display of its own: CTest
# puts the target's CROSSCOMPILING_EMULATOR before the program in each
# discovered test's command (also when not cross-compiling), and the script
# starts an Xvfb for the test and stops it after. Without Xvfb the tests
# fall back to the display they are given, one at a time (a lock file).
function(zarn_give_own_display target)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
    ${PROJECT_SOURCE_DIR}/cmake/own_display.sh ${PROJECT_BINARY_DIR}/shared_display.lock)
endfunction()

# Marks the long tests, most of which keep the CPUs busy (the whole program
# with its stand-ins, encoders and decoders), so that CTest counts each as
# that many jobs:
#   zarn_heavy_tests(target JOBS n MATCHING regex...)
# for the discovered tests of a GoogleTest target whose names match, or
#   zarn_heavy_tests(TESTS name... JOBS n)
# for tests added by name. scripts/test runs three jobs per core, since most
# tests wait on sockets, child processes and timers: a test counted as two
# jobs keeps others off two thirds of a core. They are also the long ones:
# a cost makes CTest start them first even before it has timed a run (on a
# fresh checkout), so that no long test is left running alone at the end.
function(zarn_heavy_tests)
  cmake_parse_arguments(A "" "JOBS" "TESTS;MATCHING" ${ARGN})
  set(properties PROCESSORS ${A_JOBS} COST 60)
  if(A_TESTS)
    set_tests_properties(${A_TESTS} PROPERTIES ${properties})
    return()
  endif()
  set(target ${A_UNPARSED_ARGUMENTS})
  if(NOT TARGET ${target})
    return()
  endif()
  # The test names are known only once CTest has listed them (the
  # discovery's include file sets <target>_TESTS); this file runs after it.
  string(JOIN "|" pattern ${A_MATCHING})
  string(JOIN " " properties ${properties})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_heavy.cmake)
  file(WRITE ${file}
    "foreach(t IN LISTS ${target}_TESTS)\n"
    "  if(t MATCHES [==[${pattern}]==])\n"
    "    set_tests_properties(\${t} PROPERTIES ${properties})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# A libFuzzer target, built only in the ASan build (clang). CTest runs it
# the same way on every machine and every rerun (cmake/run_fuzzer.sh): it
# replays every input of its seed folder, seeds/<name>/ beside the target's
# CMakeLists.txt, then explores from those seeds with a fixed random seed for
# RUNS executions. RUNS is set so that the target takes a few seconds;
# scripts/fuzz searches beyond that, from the same seeds.
#   zarn_add_fuzzer(name SOURCES fuzz_x.cc LIBS zelbase RUNS 100000)
function(zarn_add_fuzzer name)
  cmake_parse_arguments(A "" "RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT ZARN_ASAN OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  if(NOT A_RUNS)
    message(FATAL_ERROR "zarn_add_fuzzer(${name}): RUNS is needed")
  endif()
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "zarn_add_fuzzer(${name}): no seed folder ${seeds}")
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(parsers ${name})
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/run_fuzzer.sh $<TARGET_FILE:${name}> ${A_RUNS} ${seeds}
            ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzz)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# Sources in a tests/ folder (test bodies, their fixtures, fakes and test
# modules) compile at -Og with line tables only (-g1): most of their compile
# time goes to optimizing and describing gtest's and gmock's expansions,
# which the tests do not need; a failure still reports file and line. The
# code under test keeps the build's own flags, and so do benchmarks.
# Clang's -Og is its -O1 (it optimizes as much as the sanitizer builds do),
# so with clang they compile at -O0, in about half the time; GCC's -Og costs
# no more than its -O0.
# Called once at the end of the top-level CMakeLists.txt, so it covers every
# target of every folder, whoever adds it and however.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ZARN_TEST_OPT_LEVEL -O0)
else()
  set(ZARN_TEST_OPT_LEVEL -Og)
endif()
set(ZARN_TEST_SOURCE_OPTIONS ${ZARN_TEST_OPT_LEVEL} -g1)
# The absolute path of a target's `source` (relative to `base`) into
# `path_out`, and into `test_out` whether it is a C or C++ source in a tests/
# folder of the tree: those compile with the test options and the tests'
# shared header, and only with sources like them in one batch.
function(zarn_test_source source base path_out test_out)
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${base} NORMALIZE OUTPUT_VARIABLE path)
  cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
  set(is_test FALSE)
  if(relative MATCHES "^([^.][^/]*/)*tests/.+\\.(cc|cpp|c)$")
    set(is_test TRUE)
  endif()
  set(${path_out} ${path} PARENT_SCOPE)
  set(${test_out} ${is_test} PARENT_SCOPE)
endfunction()

# The test options on the sources of one target that lie in tests/ folders.
# Also called by zarn_use_test_pch for each test executable, so that targets
# added after the top-level file ends (deferred calls) get them too.
function(zarn_lighten_target target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(test_paths)
  set(others FALSE)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      continue()
    endif()
    zarn_test_source(${source} ${source_dir} path is_test)
    if(is_test)
      list(APPEND test_paths ${path})
    elseif(path MATCHES "\\.(cc|cpp|c)$")
      set(others TRUE)
    endif()
  endforeach()
  # A target made only of test sources takes the options itself, which
  # keeps its sources free to be compiled in batches (cmake/zarn_unity.cmake).
  if(test_paths AND NOT others)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options MATCHES "(^|;)${ZARN_TEST_OPT_LEVEL}(;|$)")
      target_compile_options(${target} PRIVATE ${ZARN_TEST_SOURCE_OPTIONS})
    endif()
    return()
  endif()
  foreach(path IN LISTS test_paths)
    # A source shared by two targets of one folder gets the options once.
    get_property(options SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
    if(NOT options MATCHES "(^|;)${ZARN_TEST_OPT_LEVEL}(;|$)")
      set_property(SOURCE ${path} TARGET_DIRECTORY ${target}
        APPEND PROPERTY COMPILE_OPTIONS ${ZARN_TEST_SOURCE_OPTIONS})
    endif()
  endforeach()
endfunction()

# Every target of folder `dir` and the folders below it, into `out`.
function(zarn_tree_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    zarn_tree_targets(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
