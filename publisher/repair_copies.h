// The repair copies below www/pds/Real: every file of the newest version, as the file
// list describes it.
//
// Each version's copies are a folder of their own, www/pds/real_NNNN, and Real is a
// symbolic link to the current one. A new version's folder is filled beside the served
// one (unchanged files as hard links to the served copies, which nothing ever writes
// again; the rest copied), and the link is swapped in one rename just before the file
// list: a player repairing meanwhile gets the files of the list they hold. The folder
// before stays for players who fetched the old list a moment earlier; older ones go.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "publisher/game_folder.h"

namespace publisher {

class RepairCopies {
public:
    // `pds` is www/pds of the tree; `version` the version the copies are of.
    RepairCopies(std::filesystem::path pds, int version);
    // Until commit(): the link points back where it pointed and the new folder is removed.
    ~RepairCopies();
    RepairCopies(const RepairCopies&) = delete;
    RepairCopies& operator=(const RepairCopies&) = delete;

    // Fills the new folder with `newest`; a file of `served` (the version served now) with
    // the same digest and mode is linked from its served copy. False with a reason.
    [[nodiscard]] bool build(const std::vector<GameFile>& newest,
                             const std::vector<GameFile>& served, std::string& error);
    // Points Real at the new folder. A tree whose Real is a plain folder (made before
    // the copies had versions) keeps it under a versioned name. False with a reason.
    [[nodiscard]] bool swap(std::string& error);
    // The new copies are served for good: folders older than the one before are removed.
    void commit();

private:
    std::filesystem::path pds_;
    std::filesystem::path folder_;    // the new copies
    std::filesystem::path previous_;  // what Real pointed at, relative to pds_ (may be empty)
    bool built_ = false;
    bool swapped_ = false;
    bool movedFolder_ = false;  // Real was a plain folder, now previous_
    bool committed_ = false;
};

}  // namespace publisher
