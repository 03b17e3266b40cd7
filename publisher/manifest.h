// The tree's record of its newest version: what `release --add` compares the next version
// with, so that the operator needs to keep no older game folder.
//
// TREE/release.manifest, text, one item per line:
//   quarn-publish-manifest 4
//   version N             the newest version (the last step of the step list)
//   port N                nginx.conf's port
//   mask HEX              the file list's mask
//   server URL            web-seed bases (repeated, in order)
//   tracker URL           trackers written into the step torrents (repeated, in order;
//                         none when the tree's torrents name none)
//   check-key SHA256      fingerprint of the check key (keys.h)
//   release-key SHA256    fingerprint of the release key (sign_release.h), or "none"
//                         for a tree published without statements
//   file SHA1 CRC SIZE MODE MTIME SHA256 NAME    one per file of version N, NAME to the
//                                                line end
// It sits beside www/, so the update server does not serve it. A record of the first form
// ("quarn-publish-manifest 1") has no SHA256 field; its files are read with an empty one.
// Records of the first two forms name no keys: their fingerprints are read empty; records
// before the fourth name no trackers: their trees have none. The form number grew with
// the keys and again with the trackers so that an older tool refuses the record rather
// than rewriting it without them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "publisher/file_list_maker.h"
#include "publisher/game_folder.h"

namespace publisher {

inline constexpr char kManifestName[] = "release.manifest";
// The release key of a tree published without release statements.
inline constexpr char kUnsignedTree[] = "none";

struct Manifest {
    int version = 0;
    int port = 0;
    Mask mask{};
    std::vector<std::string> servers;
    std::vector<std::string> trackers;
    std::string checkKey;         // fingerprint; empty when not recorded
    std::string releaseKey;       // fingerprint, kUnsignedTree, or empty when not recorded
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
