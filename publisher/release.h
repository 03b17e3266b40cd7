// A complete update-server tree from a series of full game folders.
//
// Layout below the tree's www/ folder (the server address is its root):
//   Update/Files/pure/urlinfo_new.ini    the update steps
//   Update/Files/pure/FileInfo.dat       packed file list of the newest version
//   Update/Files/pure/release.sig        signed statement of the lists and archives
//   Update/Files_2/pure/quarn.exe        newest quarn.exe (when the game has one)
//   pds/torrents/step_NNNN.torrent       one per step, web seeds on every server
//   pds/steps/step_NNNN.zip              the files that changed in version NNNN
//   pds/Real/<path>                      every file of the newest version, for repairs
// Beside www/: nginx.conf (serves www/ on 127.0.0.1 only) and logs/ (access.log).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "publisher/file_list.h"
#include "publisher/keys.h"
#include "publisher/sign_release.h"

namespace publisher {

struct ReleaseOptions {
    std::vector<std::filesystem::path> versions;  // version 1, 2, 3 ... in this order
    std::filesystem::path output;                 // created; must not exist yet
    PublicKey key;                                // public half of the launcher's check key
    Mask mask{};
    int port = 8080;                        // loopback port of the nginx configuration
    std::vector<std::string> servers;       // web-seed bases; default http://127.0.0.1:port
    std::optional<SigningOptions> signing;  // no release statement without it
};

// Builds the tree in a hidden folder beside `output` and renames it into place when
// everything is written; on failure nothing is left behind. False with a reason.
bool makeRelease(const ReleaseOptions& options, std::string& error);

// The nginx configuration for a tree: static files from www/ with range requests, bound
// to 127.0.0.1:port, access log in logs/. Paths are relative to the tree, which nginx is
// given as its prefix (nginx -p TREE -e logs/error.log -c nginx.conf).
std::string nginxConfig(int port);

// Names used in the tree, for tools and tests.
std::string stepName(int version);  // "step_0003"
inline constexpr char kTorrentFolder[] = "torrents";
inline constexpr char kStepFolder[] = "steps";

}  // namespace publisher
