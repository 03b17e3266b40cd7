// A step's .torrent file, read as every file of the launcher is read.
#pragma once

#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_info.hpp>
#include <memory>
#include <string>

namespace transfer {

// The torrent described by the file at `path` (narrow, as the torrent engine is handed
// paths); null with `error` set when it cannot be read or is no torrent. Read through
// the platform layer rather than by the library, so a file that a scanner holds for a
// moment is waited for, and the library never opens a path itself.
std::shared_ptr<libtorrent::torrent_info> loadTorrentFile(const std::string& path,
                                                          libtorrent::error_code& error);

}  // namespace transfer
