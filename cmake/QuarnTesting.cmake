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
#
# The Windows build leaves out the test sources listed in QUARN_LINUX_ONLY_TEST_SOURCES
# (they need Linux itself: mount namespaces, /proc, fork, file modes); a test binary
# left without sources is not made.
set(QUARN_LINUX_ONLY_TEST_SOURCES
  version_file_test.cpp
  update_step_runner_test.cpp  # openssl of the build machine makes its check value
  extract_posix_test.cpp  # Unix modes and the umask, small file systems in a mount namespace
  threads_test.cpp  # the console UI on a POSIX pseudo-terminal
  tests/ui_host_screen_test.cpp  # the console UI's screen read through tmux
)
#
# Test cases the Windows pass leaves out, by GoogleTest name. Each needs Linux itself
# (openssl or another tool of the build machine, libc, a removable current directory)
# or spells a POSIX result the Windows build gives in its own form: "/" joins where
# Windows joins with "\", the Linux names of the launcher and its libraries, POSIX error texts.
set(QUARN_WINDOWS_SKIPPED_TESTS
  # openssl on the build machine, libc, a current directory that can be removed
  CheckValueTest.BrokenKeySettingLeavesNoKey
  CheckValueTest.OpensslCheckValueVerifies
  CheckValueTest.EachFailureStopsAtItsOwnStep
  CheckValueTest.NothingDecryptsWithoutAKey
  CheckValueTest.AnythingButARegularFileHasNoHash
  CheckValueTest.VerifiesFromSeveralThreadsAtOnce
  CheckValueTest.Sha1MatchesOpensslAcrossReadBoundaries
  ProcessMemoryReader.ResolvesCodeToTheProgramAndItsSegment
  OsVersion.ThisSystemHasNoWindowsVersionAndNamesItselfInstead
  Paths.NoCurrentDirectoryGivesNoAbsolutePath
  # std::latch of this mingw libstdc++ never wakes its waiters (a two-thread latch
  # hangs in a program of ten lines); the launcher itself waits on condition variables
  InterfaceHandler.ObjectOutlivesCallsInProgressOnOtherThreads
  # "/" joins, POSIX error texts and names
  FileCheckTest.ListThatCannotBeUsedEndsInAnErrorWithNothingChecked
  FileCheckTest.HostileListTouchesNothingOutsideTheInstallation
  CommandLine.StartArgumentRunsAndTheOthersAnswerOrAreRefused
  GameClient.ExecutableFollowsTheBinDirectoryAndTheSystem
  KillOtherLaunchers.EndsOnlyOwnOtherProcessesWithExactlyTheLauncherName
  # the Windows libarchive of the dependency cache reads ZIP through zlib alone (no
  # bzip2 or LZMA entries)
  ExtractTest.EntriesOfOtherMethodsAreExtractedWhole
)
function(quarn_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(WIN32)
    list(REMOVE_ITEM ARG_SOURCES ${QUARN_LINUX_ONLY_TEST_SOURCES})
    if(NOT ARG_SOURCES)
      return()
    endif()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(_filter "")
  if(WIN32)
    list(JOIN QUARN_WINDOWS_SKIPPED_TESTS ":" _skipped)
    set(_filter TEST_FILTER "-${_skipped}")
  endif()
  # Under Wine a test binary takes a while to start, and its first start makes the prefix.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 ${_filter}
                       PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
