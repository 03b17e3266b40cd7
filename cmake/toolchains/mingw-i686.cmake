# Cross build for 32-bit Windows with Debian's mingw-w64 (posix threads). The
# dependencies Debian does not package for mingw are cross-built by
# scripts/setup-windows into a cache outside the tree; the list of their prefixes is
# read from there, so a changed dependency only needs a new configure.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QUARN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# zlib from its static library, not the import library of its DLL.
set(ZLIB_USE_STATIC_LIBS ON)

# Windows 7 is the oldest system whose interfaces the build uses.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DUNICODE -D_UNICODE")
# The cross-built libraries are static: their headers must not ask for DLL imports.
string(APPEND CMAKE_C_FLAGS_INIT " -DCURL_STATICLIB -DLIBARCHIVE_STATIC")
# Boost is the cross compiler's as it is the native one's: headers only, seen by every file.
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} -isystem ${QUARN_WINDOWS_CACHE}/boost-include")
# One max_align_t in every file, as in the cross-built libtorrent: this target's headers
# define it twice (8- and 16-byte aligned) and the first one a file reaches holds for it,
# so a type aligned to it would have two layouts (scripts/setup-windows says more).
string(APPEND CMAKE_CXX_FLAGS_INIT " -include stddef.h")
# Self-contained programs and libraries: no libgcc, libstdc++ or winpthread DLL to
# ship beside them.
# The system libraries the static curl (Schannel) and libtorrent need; their import
# targets do not carry them.
set(_system_libraries "-lcrypt32 -lsecur32 -lbcrypt -lws2_32 -lmswsock -liphlpapi -ldbghelp")
# ... and what every Windows program links by default.
string(APPEND _system_libraries " -lkernel32 -luser32 -lgdi32 -lshell32 -lole32 -loleaut32 -luuid -ladvapi32")
set(CMAKE_C_STANDARD_LIBRARIES "${_system_libraries}" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "${_system_libraries}" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, through a wrapper that keeps Wine's prefix in the
# cache and its chatter off.
get_filename_component(_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_root}/scripts/wine-run")
