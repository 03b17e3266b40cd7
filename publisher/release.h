// A complete update-server tree from a series of full game folders, or the next versions
// added to a tree already served.
//
// Layout below the tree's www/ folder (the server address is its root):
//   Update/Files/pure/urlinfo_new.ini    the update steps
//   Update/Files/pure/FileInfo.dat       packed file list of the newest version
//   Update/Files/pure/FileManifest.gz    size, SHA-256 and mode of every file listed
//   Update/Files/pure/release.sig        signed statement of the lists and archives
//   Update/Files_2/pure/quarn.exe        newest quarn.exe (when the game has one)
//   pds/torrents/step_NNNN.torrent       one per step, web seeds on every server
//   pds/steps/step_NNNN.zip              the files that changed in version NNNN
//   pds/Real/<path>                      every file of the newest version, for repairs
// Beside www/: nginx.conf (serves www/ on 127.0.0.1 only; serve-config writes the site for
// players, nginx_site.h), logs/ (access.log) and
// release.manifest (the newest version's sizes and digests, see manifest.h).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "publisher/file_list_maker.h"
#include "publisher/ignore_rules.h"
#include "publisher/keys.h"
#include "publisher/sign_release.h"

namespace publisher {

// Files made from the finished lists (a statement about them, say), written below www/
// after the steps and before the lists that players read; each whole by a rename.
struct ListOutput {
    std::string path;  // below www/, "/" separators
    std::string content;
};
using ListOutputs = std::function<bool(const std::string& stepList, const std::string& fileList,
                                       std::vector<ListOutput>& outputs, std::string& error)>;

struct ReleaseOptions {
    std::vector<std::filesystem::path> versions;  // the new versions, in this order
    // A new tree: created, must not exist yet. Or, with `add`, a tree made by this tool
    // whose newest version the first of `versions` follows.
    std::filesystem::path output;
    bool add = false;
    PublicKey key;  // public half of the launcher's check key
    Mask mask{};
    bool maskGiven = false;            // with `add`, else the tree's own mask
    int port = 8080;                   // loopback port of the nginx configuration (new tree)
    std::vector<std::string> servers;  // web-seed bases; default http://127.0.0.1:port
    // Trackers of the new step torrents; with `add` and none given, the tree's.
    std::vector<std::string> trackers;
    IgnoreRules ignore;
    bool allowEmpty = false;         // publish a version identical to the one before
    std::ostream* dryRun = nullptr;  // print the plan here and write nothing
    unsigned threads = 1;            // files and steps worked on at once
    ListOutputs listOutputs;         // may be empty
    // The signed release statement, written with the list outputs; none without it (and
    // a statement the tree served is then taken away: it would state the old lists).
    std::optional<SigningOptions> signing;
    // A tree keeps its keys, web-seed bases and trackers from one publish to the next (its record,
    // manifest.h): others are refused unless the operator says they are meant.
    bool newKeys = false;
    bool newServer = false;
    bool newTrackers = false;  // `trackers` (none, too) instead of the tree's
    // Web seeds on a loopback address reach nobody but this machine: for tests only.
    bool allowLoopback = false;
};

// A new tree is built in a hidden folder beside `output` and renamed into place when
// everything is written; on failure nothing is left behind. Added versions write their
// steps first and the lists last, each file by a rename, so a player fetching meanwhile
// sees the old set or the new one; existing steps are not touched. False with a reason;
// `usage` (when given) tells whether the options were refused before anything was read
// or written for them (other keys or servers than the tree's, a loopback web seed).
[[nodiscard]] bool makeRelease(const ReleaseOptions& options, std::string& error,
                               bool* usage = nullptr);

// The nginx configuration for a tree: static files from www/ with range requests, bound
// to 127.0.0.1:port, access log in logs/. Paths are relative to the tree, which nginx is
// given as its prefix (nginx -p TREE -e logs/error.log -c nginx.conf).
std::string nginxConfig(int port);

// Names used in the tree, for tools and tests.
std::string stepName(int version);  // "step_0003"
inline constexpr char kTorrentFolder[] = "torrents";
inline constexpr char kStepFolder[] = "steps";
inline constexpr char kStepListPath[] = "www/Update/Files/pure/urlinfo_new.ini";
inline constexpr char kFileListPath[] = "www/Update/Files/pure/FileInfo.dat";
inline constexpr char kFileManifestPath[] = "www/Update/Files/pure/FileManifest.gz";
inline constexpr char kRealFolder[] = "www/pds/Real";

}  // namespace publisher
