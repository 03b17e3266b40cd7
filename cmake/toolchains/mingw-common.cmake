# Shared by the mingw toolchain files; QUARN_MINGW_TRIPLE names the target.
set(CMAKE_C_COMPILER ${QUARN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUARN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUARN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QUARN_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUARN_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The dependency cache: QUARN_WINDOWS_CACHE, else $XDG_CACHE_HOME/quarn-windows, else
# ~/.cache/quarn-windows (the same rule as scripts/setup-windows).
if(DEFINED ENV{QUARN_WINDOWS_CACHE} AND NOT "$ENV{QUARN_WINDOWS_CACHE}" STREQUAL "")
  set(_cache "$ENV{QUARN_WINDOWS_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_cache "$ENV{XDG_CACHE_HOME}/quarn-windows")
else()
  set(_cache "$ENV{HOME}/.cache/quarn-windows")
endif()
set(QUARN_WINDOWS_CACHE "${_cache}/${QUARN_MINGW_TRIPLE}")

# prefixes.txt: one installed dependency prefix per line, written by the set-up.
set(_prefixes "/usr/${QUARN_MINGW_TRIPLE}")
set(_list "${QUARN_WINDOWS_CACHE}/prefixes.txt")
if(EXISTS "${_list}")
  file(STRINGS "${_list}" _built)
  list(APPEND _prefixes ${_built})
  # Re-run configure when the set-up changed a dependency.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_list}")
  # A dependency the set-up rebuilt lies under a new key: what an earlier configure found
  # in the dependency cache (paths, pkg-config's results) is forgotten and found again.
  # CMake's own settings (CMAKE_*) stay as they are.
  if(DEFINED CACHE{QUARN_WINDOWS_PREFIXES} AND
     NOT "$CACHE{QUARN_WINDOWS_PREFIXES}" STREQUAL "${_built}")
    get_cmake_property(_cached CACHE_VARIABLES)
    foreach(_var IN LISTS _cached)
      string(FIND "$CACHE{${_var}}" "${QUARN_WINDOWS_CACHE}/" _at)
      if(_var MATCHES "^__pkg_config_checked_" OR
         (NOT _at EQUAL -1 AND NOT _var MATCHES "^CMAKE_"))
        unset(${_var} CACHE)
      endif()
    endforeach()
  endif()
  set(QUARN_WINDOWS_PREFIXES "${_built}" CACHE INTERNAL "Dependency prefixes configured with")
endif()
set(CMAKE_FIND_ROOT_PATH ${_prefixes})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cross-built .pc files, never the build machine's.
set(_pc "")
foreach(_p IN LISTS _prefixes)
  list(APPEND _pc "${_p}/lib/pkgconfig")
endforeach()
list(JOIN _pc ":" _pc)
set(ENV{PKG_CONFIG_LIBDIR} "${_pc}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Boost is headers only for us; the set-up keeps a folder holding nothing but boost/
# so that the build machine's other headers never reach the cross compiler.
set(Boost_INCLUDE_DIR "${QUARN_WINDOWS_CACHE}/boost-include" CACHE PATH "")

