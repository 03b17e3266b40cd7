# Every Windows program of the tree runs with UTF-8 as its ANSI code page.
#
# Narrow text in the launcher is the C libraries' and the -A functions' encoding: file
# names handed to the C run-time, libtorrent and libarchive, and platform::narrowFromWide.
# With the system's own code page a Korean or Thai installation folder could not even be
# named. The manifest's activeCodePage setting (Windows 10 1903 and later, and Wine)
# makes it UTF-8 for the whole process, the libraries it loads included, as on Linux.
#
# The resource is compiled once at configure time and linked into every executable;
# only an executable's manifest decides a process's code page, so libraries go without.
set(_manifest_rc ${CMAKE_SOURCE_DIR}/platform/utf8_code_page_win.rc)
set(_manifest_object ${CMAKE_BINARY_DIR}/generated/utf8_code_page_win.res.o)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_manifest_rc} ${CMAKE_SOURCE_DIR}/platform/utf8_code_page_win.manifest)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
execute_process(
  COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${_manifest_rc} -o ${_manifest_object}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/platform
  RESULT_VARIABLE _manifest_result)
if(NOT _manifest_result EQUAL 0)
  message(FATAL_ERROR "${CMAKE_RC_COMPILER} could not compile ${_manifest_rc}")
endif()
# A program with a manifest of its own (launcher.exe) says so with the target property
# QUARN_OWN_MANIFEST, and its manifest holds the code page too.
add_link_options("$<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:QUARN_OWN_MANIFEST>>>>:${_manifest_object}>")
