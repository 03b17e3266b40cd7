# The compilers and search roots of mingw-i686.cmake without the project's own
# settings: what scripts/setup-windows cross-builds the dependencies with.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUARN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
