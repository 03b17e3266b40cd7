// A player's installation, ready to unpack: the launcher's program and libraries,
// launcher/update.cfg naming the tree's servers and launcher/version.cfg at version 0 (the
// launcher applies every step on its first run). Written as NAME.zip and NAME.tar.gz, each
// holding one folder NAME/; the same inputs give the same bytes (entries in name order,
// one fixed time, owner root, no gzip name or time).
//
// Layouts, taken from what the launcher folder holds:
//   Linux    NAME/launcher/{launcher, libUI.so, libAZMain.so[, libUIWindow.so]}
//   Windows  NAME/{launcher.exe, UI.dll, AZMain.dll[, UIWindow.dll]} and NAME/launcher/
// Nothing else in the launcher folder is taken: an installation's folder there also holds
// its logs, downloads and settings, which are no player's business.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace publisher {

struct BundleOptions {
    std::filesystem::path tree;
    // The folder holding the launcher's program and libraries: a build's bin/, an
    // installed skeleton's launcher/ folder, or the folder above that.
    std::filesystem::path launcher;
    std::vector<std::string> servers;  // first and second; empty: the tree's own
    std::string region = "QA";
    std::filesystem::path out;  // NAME; NAME.zip and NAME.tar.gz are written
    bool allowLoopback = false;
};

// One entry of the bundle, below its top folder.
struct BundleFile {
    std::string name;              // "/" separators
    std::filesystem::path source;  // read from here, or
    std::string content;           // these bytes when `source` is empty
    unsigned mode = 0644;
};

// launcher/update.cfg and launcher/version.cfg, as the launcher reads them.
std::string renderUpdateCfg(const std::string& first, const std::string& second,
                            const std::string& region);
std::string renderVersionCfg(int version);

// The program and libraries found in `folder` under their place in an installation.
// False with a reason when the program or a library it needs is missing.
[[nodiscard]] bool collectLauncherFiles(const std::filesystem::path& folder,
                                        std::vector<BundleFile>& files, std::string& error);

// Writes `files` (sorted here) below the folder `top` as a ZIP and as a tar.gz, every
// entry at `time`. Each target appears whole or not at all. False with a reason.
[[nodiscard]] bool writeBundleArchives(std::vector<BundleFile> files, const std::string& top,
                                       std::int64_t time, const std::filesystem::path& zip,
                                       const std::filesystem::path& tarGz, std::string& error);

// The whole command. False with a reason; `usage` tells whether the options were refused
// (a loopback server, a region code or server the launcher cannot take).
[[nodiscard]] bool writePlayerBundle(const BundleOptions& options,
                                     std::vector<std::filesystem::path>& written,
                                     std::string& error, bool* usage);

}  // namespace publisher
