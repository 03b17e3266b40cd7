// The tree's record of its newest version: what `release --add` compares the next version
// with, so that the operator needs to keep no older game folder.
//
// TREE/release.manifest, text, one item per line:
//   quarn-publish-manifest 2
//   version N             the newest version (the last step of the step list)
//   port N                nginx.conf's port
//   mask HEX              the file list's mask
//   server URL            web-seed bases (repeated, in order)
//   file SHA1 CRC SIZE MODE MTIME SHA256 NAME    one per file of version N, NAME to the
//                                                line end
// It sits beside www/, so the update server does not serve it. A record of the first form
// ("quarn-publish-manifest 1") has no SHA256 field; its files are read with an empty one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "publisher/file_list_maker.h"
#include "publisher/game_folder.h"

namespace publisher {

inline constexpr char kManifestName[] = "release.manifest";

struct Manifest {
    int version = 0;
    int port = 0;
    Mask mask{};
    std::vector<std::string> servers;
    std::vector<GameFile> files;  // sorted by name; `source` is the tree's repair copy
};

// The file manifest the tree serves (FileManifest.gz) for the newest version `files`,
// packed; empty when a file cannot be stated in it (see config::manifest::renderText).
std::string servedFileManifest(int version, const std::vector<GameFile>& files);

std::string renderManifest(const Manifest& manifest);
// Reads the text; each file's source becomes `realFolder`/NAME. False with the line
// number of the first line it cannot read.
[[nodiscard]] bool parseManifest(const std::string& text, const std::filesystem::path& realFolder,
                                 Manifest& manifest, std::string& error);

}  // namespace publisher
