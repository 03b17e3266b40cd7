# Every outside library the build uses, found once for the whole tree. Each folder links
# the imported targets named here for what its own targets use.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# BitTorrent. Its pkg-config flags are those the library itself was built with (its CMake
# package adds TORRENT_USE_ASSERTS to Debug builds, which the installed library lacks).
pkg_check_modules(LIBTORRENT REQUIRED IMPORTED_TARGET libtorrent-rasterbar)  # PkgConfig::LIBTORRENT
find_package(CURL REQUIRED)                                                   # CURL::libcurl
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)              # PkgConfig::CRYPTOPP
find_package(LibArchive REQUIRED)                                             # LibArchive::LibArchive
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)             # PkgConfig::LIBDEFLATE
find_package(ZLIB REQUIRED)                                                   # ZLIB::ZLIB
find_package(Boost REQUIRED)                                                  # Boost::headers

# GTK 4 is optional: without it the window UI library is not built (ui/gtk).
pkg_check_modules(GTK4 IMPORTED_TARGET gtk4)                                  # PkgConfig::GTK4

if(QUARN_BUILD_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)  # the road and screen tests
endif()
