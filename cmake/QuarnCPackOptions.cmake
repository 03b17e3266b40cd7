# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
elseif(CPACK_GENERATOR MATCHES "^(TGZ|TXZ|ZIP)$")
  # The archive is an installation skeleton: one folder holding the launcher's folder.
  set(CPACK_COMPONENTS_ALL launcher)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME "quarn-launcher-${CPACK_PACKAGE_VERSION}-Linux")
endif()
