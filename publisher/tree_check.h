// Checks a served release tree the way the launcher will read it, before players do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "publisher/file_list_maker.h"
#include "publisher/text_formats.h"

namespace publisher {

// What the checks share: the tree and what earlier checks read from it.
struct ServedTree {
    std::filesystem::path root;  // the tree (www/ below it)
    Mask mask{};
    std::vector<Step> steps;  // the step list, once read
    // Each file as an installation that applied every step holds it.
    struct Installed {
        std::uint32_t crc = 0;  // CRC register
        std::uint64_t size = 0;
        unsigned mode = 0;  // permission bits its archive entry stores
    };
    std::map<std::string, Installed> installed;
    // The folders an installation that applied every step holds, and for each file a
    // step installed that a later one took away, how (for the faults).
    std::set<std::string> folders;
    std::map<std::string, std::string> removed;
    // The paths each step drops (FileDrops.txt), by version, once read.
    std::map<int, std::vector<std::string>> drops;
    std::vector<FileListEntry> fileList;  // once read
    // The repair copy of each listed file, as read for the file list: size and SHA-256.
    std::map<std::string, std::pair<std::uint64_t, std::string>> repairs;

    std::filesystem::path underPds(const std::string& url) const { return root / "www/pds" / url; }
};

// One check: records each fault found with `fault`. Later checks see what earlier ones
// read, so a step list that cannot be read leaves nothing to check for the others.
struct TreeCheck {
    const char* name;
    std::function<void(ServedTree&, const std::function<void(const std::string&)>& fault)> run;
};

// The checks in order: the step list, each step's torrent against its archive, each
// check value (needs the check key loaded, see loadCheckKey), each archive against the
// archive library's rules (no name both a file and a folder in one step), the file list
// against what the steps install applied in order and the repair copies, the file
// manifest against the file list, the steps and the repair copies, the clone list
// against the server's quarn.exe. The archives check reads the list of dropped files
// too: an installation loses each step's drops once it applied the step.
std::vector<TreeCheck> treeChecks();

// Runs `checks` over `tree`, printing each fault as a line to `out`. The number of faults.
[[nodiscard]] std::size_t verifyTree(ServedTree& tree, const std::vector<TreeCheck>& checks,
                                     std::FILE* out);

}  // namespace publisher
