# Test and benchmark helpers shared by every module.
#
# -DQUARN_BUILD_TESTS=OFF (or -DBUILD_TESTING=OFF) builds the programs and libraries alone:
# no GoogleTest, no test helpers, no benchmarks. Every module keeps its tests inside
# if(QUARN_BUILD_TESTS).
option(QUARN_BUILD_TESTS "Build the tests and benchmarks (GoogleTest, nginx, aria2 ...)" ON)
if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
  set(QUARN_BUILD_TESTS OFF)
endif()
if(NOT QUARN_BUILD_TESTS)
  return()
endif()

include(CTest)
find_package(GTest REQUIRED)
include(GoogleTest)

# quarn_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
# A GoogleTest binary whose cases are discovered when ctest runs (not at build time,
# so a sanitizer build does not run every binary twice).
function(quarn_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
