// .torrent files for step archives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace publisher {

// Writes a single-file torrent of `archive` (named after the archive's file name, BitTorrent
// v1 so every client reads it) with each of `webSeeds` as an HTTP seed of the whole file,
// showing progress while it hashes. False with a reason.
bool makeTorrent(const std::filesystem::path& archive, const std::vector<std::string>& webSeeds,
                 const std::filesystem::path& target, std::string& error);

}  // namespace publisher
