# What a shipped Windows binary says about itself: its version resource (the project's
# version, as Explorer's properties and installers read it) and a note of how its code
# was compiled (cmake/windows/build_kind.cpp), which the package's test reads.
#   quarn_windows_identity(TARGET "Description")
set(_quarn_identity_dir ${CMAKE_CURRENT_LIST_DIR}/windows)

function(quarn_windows_identity target description)
  get_target_property(_type ${target} TYPE)
  get_target_property(_name ${target} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${target})
  endif()
  if(_type STREQUAL "EXECUTABLE")
    set(QUARN_ID_TYPE VFT_APP)
    set(QUARN_ID_FILE ${_name}.exe)
  else()
    set(QUARN_ID_TYPE VFT_DLL)
    set(QUARN_ID_FILE ${_name}.dll)
  endif()
  set(QUARN_ID_NAME ${_name})
  set(QUARN_ID_DESCRIPTION "${description}")
  set(QUARN_ID_NUMBERS
      "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  # A build without optimisation says so, as Windows' own tools mark one.
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set(QUARN_ID_FLAGS 0)
  else()
    set(QUARN_ID_FLAGS VS_FF_DEBUG)
  endif()
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${_quarn_identity_dir}/version.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc} ${_quarn_identity_dir}/build_kind.cpp)
endfunction()
