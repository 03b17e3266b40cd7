// What a release will write: the steps that the new versions add to a tree, worked out
// from the files' digests before anything is packed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "publisher/game_folder.h"
#include "publisher/keys.h"
#include "publisher/text_formats.h"

namespace publisher {

struct PlannedStep {
    int version = 0;
    std::filesystem::path folder;      // the game folder of this version
    std::vector<GameFile> files;       // new or changed since the version before
    std::vector<std::string> added;    // names among `files` that the version before lacked
    std::vector<std::string> dropped;  // names the version before had and this one lacks
    // Files of the version before that are folders now: each is written as a folder entry
    // (even an empty folder), which makes installations replace the file by the folder.
    std::vector<std::string> fileToFolder;
    // Folders of the version before that are files now (names among `files`): installing
    // the file replaces the folder and everything below it. The files of the version
    // before below such a name are not among `dropped`.
    std::vector<std::string> folderToFile;
    std::int64_t time = 0;  // newest time stored in the archive
    // The archive's and torrent's file name without its ending; stepName(version) when
    // empty. A step that stands in for others gets a name that never held other bytes.
    std::string name;
};

struct ReleasePlan {
    std::vector<Step> keptSteps;     // steps already served, left as they are
    std::vector<GameFile> base;      // the newest version already served (may be empty)
    std::vector<PlannedStep> steps;  // one per new version, in order
    std::vector<GameFile> newest;    // the last new version, sorted by name
    std::map<std::string, std::string> generated;  // files the publisher writes itself, by source
    // The newest version stays the one served (`base`, also `newest`): only the step list
    // changes, so the repair copies, the file list and quarn.exe are left as they are.
    bool keepNewest = false;
};

// Plans one step per entry of `versions` (files digested, sorted by name) on top of
// `plan.base`, numbering them from `firstVersion`. Gives a version holding quarn.exe the
// clone list made for it (sources below `work`). A version identical to the one before
// is an error unless `allowEmpty`. False with a reason.
[[nodiscard]] bool planSteps(const std::vector<std::filesystem::path>& folders,
                             std::vector<std::vector<GameFile>> versions, int firstVersion,
                             const PublicKey& key, const std::filesystem::path& work,
                             bool allowEmpty, ReleasePlan& plan, std::string& error);

// The plan as an operator reads it: steps, their files and sizes, the file list.
void printPlan(const ReleasePlan& plan, std::ostream& out);

}  // namespace publisher
