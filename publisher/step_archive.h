// Step archives: the ZIP files an update step downloads and extracts into the installation.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "publisher/game_folder.h"

namespace publisher {

// Packs `files` (each under its relative name, with its permission bits and the folders
// that lead to it) into a DEFLATE-compressed ZIP at `target`, showing progress. The
// target appears only when the archive is complete. False with a reason.
bool packStepArchive(const std::vector<GameFile>& files, const std::filesystem::path& target,
                     std::string& error);

}  // namespace publisher
