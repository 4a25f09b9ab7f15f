# One precompiled header of gtest and gmock, shared by every test
# executable of a build: parsing those two headers costs most of a test
# source's compile time, and it is done once per build instead of once per
# source.
#
# The header only helps while the compiler accepts it, and it accepts it only
# when it was built with the same options and macros as the source that
# uses it. The header's target therefore takes the top folder's options, the
# options of test sources (ZARN_TEST_SOURCE_OPTIONS, cmake/zarn.cmake) and
# gtest's own interface, like the tests. gcc skips a header it cannot use
# and compiles the slow way with no more than a warning: here that warning
# is an error, so a test source that drifts from the header breaks the build
# instead of quietly losing the gain. clang refuses such a header itself.
#
# ccache caches the sources that use the header when its sloppiness allows
# for precompiled headers (top-level CMakeLists.txt).

# -pthread: half of the tests get it from their libraries' flags, and both
# compilers refuse the header when it differs (gcc for the _REENTRANT it
# defines, clang for the threads it enables): every test source and the
# header compile with it, so that one header serves them all. It changes
# nothing else for C++ sources, and every test links with threads.
set(ZARN_TEST_PCH_OPTIONS -pthread)

function(zarn_test_pch_target)
  if(TARGET zarn_test_pch)
    return()
  endif()
  add_library(zarn_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/zarn_test_pch.cc)
  # Whichever folder adds the first test, the header is built with the top
  # folder's options, which every test shares.
  get_directory_property(options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  get_directory_property(definitions DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_DEFINITIONS)
  set_target_properties(zarn_test_pch PROPERTIES
    COMPILE_OPTIONS "${options};${ZARN_TEST_SOURCE_OPTIONS};${ZARN_TEST_PCH_OPTIONS}"
    COMPILE_DEFINITIONS "${definitions}"
    # Executables compile with -fPIE, which an object library does not
    # get: the two must agree.
    POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(zarn_test_pch PRIVATE
    $<$<BOOL:${CMAKE_POSITION_INDEPENDENT_CODE}>:${CMAKE_CXX_COMPILE_OPTIONS_PIE}>)
  target_link_libraries(zarn_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(zarn_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

# Compiles the C++ sources of test executable `target` that lie in tests/
# folders with the shared header: those are the sources that get the test
# options (zarn_lighten_target), which the header was built with.
# Code under test that a test compiles in, and test programs kept elsewhere
# (benchmarks), keep their own flags and compile without it.
function(zarn_use_test_pch target)
  zarn_test_pch_target()
  zarn_lighten_target(${target})
  target_precompile_headers(${target} REUSE_FROM zarn_test_pch)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      continue()
    endif()
    zarn_test_source(${source} ${CMAKE_CURRENT_SOURCE_DIR} path is_test)
    if(is_test)
      continue()
    endif()
    set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
  target_compile_options(${target} PRIVATE ${ZARN_TEST_PCH_OPTIONS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror=invalid-pch>)
  endif()
  zarn_unity_target(${target})
endfunction()
