# Test and benchmark helpers shared by every module.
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
  # Under Wine a test binary takes a while to start; its first start makes the prefix.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
                       PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
