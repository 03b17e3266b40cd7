# Cross build for 32-bit Windows with Debian's mingw-w64 (posix threads). The
# dependencies Debian does not package for mingw are cross-built by
# scripts/setup-windows into a cache outside the tree; the list of their prefixes is
# read from there, so a changed dependency only needs a new configure.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QUARN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Windows 7 is the oldest system whose interfaces the build uses.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
# Self-contained programs and libraries: no libgcc, libstdc++ or winpthread DLL to
# ship beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, through a wrapper that keeps Wine's prefix in the
# cache and its chatter off.
get_filename_component(_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_root}/scripts/wine-run")
