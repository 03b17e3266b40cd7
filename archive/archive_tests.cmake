# The archive library's tests: its rules for entry names, and the built library as the
# launcher meets it, loaded by its module name (the helpers they share are in tests/).
# extract_posix_test.cpp needs Linux itself (QUARN_LINUX_ONLY_TEST_SOURCES).
find_program(QUARN_ZIP_PROGRAM zip REQUIRED)
set(_only_here)
if(WIN32)
  set(_only_here extract_win_test.cpp)  # what only Windows does to a file being replaced
else()
  set(_only_here extract_durability_test.cpp)  # syncs and renames seen by tests/support/call_record.h
endif()
quarn_add_test(archive_test
  SOURCES entry_path_test.cpp entry_schedule_test.cpp extract_test.cpp extract_posix_test.cpp extract_kill_test.cpp
    ${_only_here} tests/extract_test_host_${_os}.cpp tests/kill_hook_${_os}.cpp
    libc_tsan_suppressions.cpp
  LIBS archive_core launcher_archive_contract quarn_platform test_scratch_installation
  LABELS threads)
add_dependencies(archive_test archive_library)
# The tests make their archives with zip and Python of the build machine.
target_compile_definitions(archive_test PRIVATE PYTHON3="${Python3_EXECUTABLE}"
  ZIP="${QUARN_ZIP_PROGRAM}")
if(NOT WIN32)
  # The tests' own flushes (extract_posix_test.cpp) and rename functions
  # (tests/kill_hook_posix.cpp) stand in for the C library's in the library they load.
  target_link_libraries(archive_test PRIVATE test_call_record)
  target_link_options(archive_test PRIVATE -Wl,--export-dynamic-symbol=syncfs
    -Wl,--export-dynamic-symbol=fsync -Wl,--export-dynamic-symbol=fdatasync
    -Wl,--export-dynamic-symbol=renameat2 -Wl,--export-dynamic-symbol=renameat
    -Wl,--export-dynamic-symbol=rename)
  # The publisher's step archives are among those the tests extract (the publisher is
  # a Linux tool).
  add_dependencies(archive_test quarn-publish)
  target_compile_definitions(archive_test PRIVATE QUARN_PUBLISH="$<TARGET_FILE:quarn-publish>")
endif()

# The launcher's boundary with the built library, on a step archive made by zip.
quarn_add_test(archive_boundary_test SOURCES launcher_boundary_test.cpp
  LIBS launcher_logic test_scratch_installation test_ui_recorder)
set(_step ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/boundary_step.zip)
add_custom_command(OUTPUT ${_step}
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/make_boundary_step.sh ${QUARN_ZIP_PROGRAM} ${_step}
  DEPENDS make_boundary_step.sh
  COMMENT "Packing the boundary test's step archive with zip")
add_custom_target(archive_boundary_step DEPENDS ${_step})
add_dependencies(archive_boundary_test archive_library archive_boundary_step)
