// What a release reads before it packs anything: the options, the tree it adds to and
// the game folders. Every input is checked here, so a mistake costs no packing time.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "publisher/game_folder.h"
#include "publisher/release.h"
#include "publisher/release_plan.h"

namespace publisher {

// How the tree is served: kept from the tree when versions are added to it.
struct TreeSettings {
    int port = 8080;
    Mask mask{};
    std::vector<std::string> servers;   // web-seed bases, never empty
    std::vector<std::string> trackers;  // of the new step torrents; may be empty
    // What the tree's record holds (all empty for a new tree; the fingerprints also for
    // a record made before it kept them).
    std::vector<std::string> treeServers;
    std::vector<std::string> treeTrackers;
    std::string checkKey;
    std::string releaseKey;
};

// The options and paths: folders exist, the output is free (a new tree) or a tree of
// this tool (added versions), neither lies inside the other. False with a reason.
[[nodiscard]] bool checkReleaseInputs(const ReleaseOptions& options, std::string& error);

// The settings of the tree; with `options.add` also its steps and newest version
// (plan.keptSteps, plan.base). A tree without a manifest (made by an older version of
// this tool) is described from its repair copies and torrents.
[[nodiscard]] bool readTreeSettings(const ReleaseOptions& options,
                                    const std::filesystem::path& tree, TreeSettings& settings,
                                    ReleasePlan& plan, std::string& error);

// The tree keeps its keys, servers and trackers: with `options.add`, a check key,
// release key (or none), web-seed bases or trackers other than the tree's are refused
// unless `newKeys` / `newServer` / `newTrackers` say so; and a web seed or tracker on a
// loopback address unless `allowLoopback`.
// False with a reason.
[[nodiscard]] bool checkTreeIdentity(const ReleaseOptions& options, const TreeSettings& settings,
                                     const std::filesystem::path& tree, std::string& error);

// Whether players elsewhere cannot reach `server` (an http:// or https:// base): a
// loopback or unspecified address, or a name of the local host.
bool isLoopbackServer(const std::string& server);

// The files of every new version, digested. False with a reason for a folder that cannot
// be read or a name the launcher cannot use.
[[nodiscard]] bool scanVersions(const ReleaseOptions& options,
                                std::vector<std::vector<GameFile>>& versions, std::string& error);

}  // namespace publisher
