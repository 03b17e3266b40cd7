# The archive library's tests: its rules for entry names, and the built library as the
# launcher meets it, loaded by its module name. extract_posix_test.cpp needs Linux
# itself (QUARN_LINUX_ONLY_TEST_SOURCES).
find_program(QUARN_ZIP_PROGRAM zip REQUIRED)
quarn_add_test(archive_test
  SOURCES entry_path_test.cpp extract_test.cpp extract_posix_test.cpp
    extract_test_host_${_os}.cpp libc_tsan_suppressions.cpp
  LIBS archive_core launcher_archive_contract quarn_platform test_scratch_installation
  LABELS threads)
add_dependencies(archive_test archive_library)
# The tests make their archives with zip and Python of the build machine.
target_compile_definitions(archive_test PRIVATE PYTHON3="${Python3_EXECUTABLE}"
  ZIP="${QUARN_ZIP_PROGRAM}")
if(NOT WIN32)
  # The publisher's step archives are among those the tests extract (the publisher is
  # a Linux tool).
  add_dependencies(archive_test quarn-publish)
  target_compile_definitions(archive_test PRIVATE QUARN_PUBLISH="$<TARGET_FILE:quarn-publish>")
endif()
