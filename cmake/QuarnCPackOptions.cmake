# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
elseif(CPACK_GENERATOR MATCHES "^(TGZ|TXZ|ZIP)$")
  # The archive is an installation skeleton: one folder holding the launcher's folder,
  # the window's library included where it was built (a machine without GTK simply gets
  # the console: libUI.so loads the window only when it is wanted).
  list(REMOVE_ITEM CPACK_COMPONENTS_ALL publisher)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME "quarn-launcher-${CPACK_PACKAGE_VERSION}-Linux")
endif()
