# Packages of the two install components (cmake/QuarnInstall.cmake), made by `cpack` in a
# build directory (a release build is what to ship):
#   quarn-publish_VERSION_amd64.deb    the publisher's toolkit, /usr/bin/quarn-publish
#   quarn-launcher_VERSION_amd64.deb   the launcher runtime, /usr/lib/quarn-launcher/launcher/,
#                                      /usr/bin/quarn-launcher, its desktop entry and icon
#   quarn-launcher-window_VERSION_amd64.deb  the window for desktops (GTK 4), beside it
#   quarn-launcher-VERSION-Linux.tar.gz  a ready installation skeleton (launcher/..., the
#                                        window's library too)
# Run-time dependencies of the .debs come from dpkg-shlibdeps.
# Windows: `cpack -G ZIP` (the default there) makes quarn-launcher-VERSION-win32.zip, one
# folder holding the ready installation of cmake/QuarnInstall.cmake.
if(WIN32)
  set(CPACK_PACKAGE_NAME quarn-launcher)
  set(CPACK_PACKAGE_VENDOR "Quarn")
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_COMPONENTS_ALL launcher)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME "quarn-launcher-${PROJECT_VERSION}-win32")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_THREADS 0)
  include(CPack)
  return()
endif()

set(QUARN_PACKAGE_MAINTAINER "Quarn launcher developers <launcher@quarn.test>" CACHE STRING
    "Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME quarn)
set(CPACK_PACKAGE_VENDOR "Quarn")
set(CPACK_PACKAGE_CONTACT "${QUARN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_COMPONENTS_ALL publisher launcher)
if(TARGET window_ui)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

# The first line is a package's summary; Debian wants the others below 80 columns.
string(JOIN "\n" CPACK_COMPONENT_PUBLISHER_DESCRIPTION
  "tools that publish updates for the Quarn game launcher"
  "quarn-publish makes everything an update server serves to the launcher:"
  "check keys and check values, step archives, torrents with web seeds, the"
  "list of update steps, the packed file list and complete server trees.")
string(JOIN "\n" CPACK_COMPONENT_LAUNCHER_DESCRIPTION
  "Quarn game launcher and patcher (installation skeleton)"
  "The launcher that lives in a game's installation: it brings the game data"
  "up to date over HTTP and BitTorrent, verifies and repairs installed files"
  "and starts the game client. The skeleton in /usr/lib/quarn-launcher/launcher"
  "(the launcher, its console UI library and its archive library) is copied"
  "into a game's installation folder. The command quarn-launcher (and its desktop"
  "entry) starts it for an installation, by default the user's own in"
  "~/.local/share/quarn.")

string(JOIN "\n" CPACK_COMPONENT_WINDOW_DESCRIPTION
  "Quarn game launcher: the window for desktops"
  "libUIWindow.so, a GTK 4 window that the launcher's UI library opens when it"
  "is started from a desktop. Without it the launcher shows its console.")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PUBLISHER_PACKAGE_NAME quarn-publish)
set(CPACK_DEBIAN_PUBLISHER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME quarn-launcher)
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SECTION games)
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME quarn-launcher-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION games)
# Korean log lines (the launcher writes some) need a CJK font, or GTK draws boxes.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS
  "quarn-launcher (= ${PROJECT_VERSION}), fonts-noto-cjk | fonts-nanum")

set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_LAUNCHER_FILE_NAME "quarn-launcher-${PROJECT_VERSION}-Linux")
# Settings that differ between the generators, applied when cpack runs.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/QuarnCPackOptions.cmake")

# Files a Debian package must carry, installed only under a system prefix. The
# changelog is compressed the way dpkg tools expect (gzip -9n: no name, no time stamp).
set(_doc ${CMAKE_BINARY_DIR}/package-doc)
string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(_package quarn-publish quarn-launcher quarn-launcher-window)
  set(QUARN_PACKAGE ${_package})
  file(MAKE_DIRECTORY ${_doc}/${_package})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${_doc}/${_package}/changelog
                 @ONLY)
  execute_process(COMMAND gzip -9nf ${_doc}/${_package}/changelog RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${_doc}/${_package}/changelog")
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/quarn-publish.1 ${_doc}/quarn-publish.1 @ONLY)
execute_process(COMMAND gzip -9nf ${_doc}/quarn-publish.1 RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${_doc}/quarn-publish.1")
endif()
install(FILES ${_doc}/quarn-publish.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT publisher)

# The launcher's command, its manual page and lintian's note on its section go with the
# package only (a system prefix), as the command itself (cmake/QuarnInstall.cmake).
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/quarn-launcher.1 ${_doc}/quarn-launcher.1 @ONLY)
execute_process(COMMAND gzip -9nf ${_doc}/quarn-launcher.1 RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${_doc}/quarn-launcher.1")
endif()
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/?$\")
    file(INSTALL ${_doc}/quarn-launcher.1.gz
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/debian/quarn-launcher.lintian-overrides
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/lintian/overrides\"
         RENAME quarn-launcher
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()" COMPONENT launcher)

foreach(_component publisher launcher window)
  if(_component STREQUAL publisher)
    set(_package quarn-publish)
  elseif(_component STREQUAL launcher)
    set(_package quarn-launcher)
  else()
    set(_package quarn-launcher-window)
  endif()
  install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/?$\")
      file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${_doc}/${_package}/changelog.gz
           DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/doc/${_package}\"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()" COMPONENT ${_component})
endforeach()

include(CPack)
