// Step archives: the ZIP files an update step downloads and extracts into the installation.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "publisher/game_folder.h"

namespace publisher {

// Packs `files` (each under its relative name, with its permission bits and the folders
// that lead to it) into a DEFLATE-compressed ZIP at `target` ("-": standard output). The
// target appears only when the archive is complete. The same files give the same bytes:
// entries in the given order, each file with its own time (see archiveTime), each folder
// with the newest time of the files in the archive. Progress goes to `done` when given,
// else to a line of its own. Each of `folders` (relative names, in name order) is
// written as a folder entry of its own even when no file lies below it: that is how a
// step tells installations that a file of that name is a folder now. The files are read
// and deflated on `threads` threads, large ones in pieces. False with a reason.
[[nodiscard]] bool packStepArchive(const std::vector<GameFile>& files,
                                   const std::filesystem::path& target, std::string& error,
                                   std::atomic<std::uint64_t>* done = nullptr,
                                   const std::vector<std::string>& folders = {},
                                   unsigned threads = 1);

// The time an archive stores for a file modified at `mtime`: no later than
// SOURCE_DATE_EPOCH when that is set, as reproducible builds expect.
std::int64_t archiveTime(std::int64_t mtime);

}  // namespace publisher
