// What a publish that was killed leaves in a tree: files and folders under the temporary
// names the writers use until their last rename (".NAME.partial-N", the clone exe's
// ".quarn.exe.next", the work folder ".work-N" beside www/). A run holding the tree's
// lock knows that nobody is writing them any more, so it removes them; verify names
// them as faults, since they take room on the server and some are served.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "publisher/tree_check.h"

namespace publisher {

struct Leftover {
    std::filesystem::path path;
    std::uint64_t bytes = 0;  // of the files in it, for a folder
};

// The leftovers below `tree`, in path order. Symbolic links are not followed.
std::vector<Leftover> findLeftovers(const std::filesystem::path& tree);

// Removes them with a line each on standard error. False with a reason when one cannot
// be removed (the others are still tried).
[[nodiscard]] bool removeLeftovers(const std::filesystem::path& tree, std::string& error);

// verify's check: a fault per leftover.
TreeCheck leftoverCheck();

}  // namespace publisher
