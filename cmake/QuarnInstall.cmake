# What `cmake --install` lays out (Linux; the Windows folder is described below), in
# three components:
#   publisher  bin/quarn-publish
#   launcher   a launcher installation skeleton: launcher/launcher, launcher/libUI.so,
#              launcher/libAZMain.so (copy it into a game's installation folder)
#   window     launcher/libUIWindow.so, the window for desktops (when GTK 4 was found)
# Under a system prefix (/usr, /usr/local: a package) the skeleton sits in
# lib/quarn-launcher/launcher instead, where a file system's rules allow it.
include(GNUInstallDirs)

# Windows: a ready installation folder, as a game ships it. launcher.exe sits in the
# installation's root beside its launcher/ folder (configuration, downloads), and
# UI.dll (with its window, UIWindow.dll) and AZMain.dll beside launcher.exe, where
# LoadLibraryW looks first (the program's own folder). Every program is linked statically (toolchain file): no
# run-time DLL of the compiler belongs in the folder.
if(WIN32)
  install(TARGETS launcher RUNTIME DESTINATION . COMPONENT launcher)
  foreach(_library console_ui window_ui archive_library)
    if(TARGET ${_library})
      # The import library (NAME.dll.a) is for linkers, not players: never installed.
      install(TARGETS ${_library} RUNTIME DESTINATION . COMPONENT launcher
              ARCHIVE DESTINATION lib COMPONENT import_libraries EXCLUDE_FROM_ALL)
    endif()
  endforeach()
  install(DIRECTORY DESTINATION launcher COMPONENT launcher)
  return()
endif()

# Each component that installs into the skeleton decides where it is: cpack installs one
# component at a time.
foreach(_component launcher window)
  install(CODE [[
    if(NOT DEFINED QUARN_LAUNCHER_DESTINATION)
      if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
        set(QUARN_LAUNCHER_DESTINATION "lib/quarn-launcher/launcher")
      else()
        set(QUARN_LAUNCHER_DESTINATION "launcher")
      endif()
    endif()
  ]] COMPONENT ${_component})
endforeach()

# The launcher loads its libraries from its own directory; $ORIGIN lets a copied
# installation find anything it links from there as well.
set_target_properties(launcher console_ui archive_library PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS quarn-publish RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT publisher)
install(TARGETS launcher RUNTIME DESTINATION "\${QUARN_LAUNCHER_DESTINATION}" COMPONENT launcher)
install(TARGETS console_ui archive_library
  LIBRARY DESTINATION "\${QUARN_LAUNCHER_DESTINATION}" COMPONENT launcher NAMELINK_SKIP)
# The window (libUIWindow.so, GTK 4) is a component of its own: a headless installation
# leaves it out and needs no GTK; libUI.so opens it when it lies beside it.
if(TARGET window_ui)
  set_target_properties(window_ui PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS window_ui
    LIBRARY DESTINATION "\${QUARN_LAUNCHER_DESTINATION}" COMPONENT window NAMELINK_SKIP)
endif()

# Under a system prefix (the .deb) the launcher also gets a command on PATH, a desktop
# entry and an icon; the skeleton elsewhere (the tarball) stays an installation alone.
# quarn-launcher runs the launcher for an installation folder (see the script).
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/?$\")
    file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/debian/quarn-launcher
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/debian/quarn-launcher.desktop
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/debian/quarn-launcher.svg
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()" COMPONENT launcher)
