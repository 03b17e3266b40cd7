// The list of dropped files a tree serves (launcher/config/file_drops.h): written anew
// by every command that changes the step list, from what the tree served before and the
// new steps, so that it always speaks of the steps listed.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "launcher/config/file_drops.h"

namespace publisher {

inline constexpr char kFileDropsPath[] = "www/Update/Files/pure/FileDrops.txt";

// The drops the tree at `root` serves for the versions in `listed` (a drop of a step the
// list no longer holds goes with the step). None when the tree serves no list of drops
// (made before there were any). False with a reason when the served list cannot be read.
[[nodiscard]] bool readServedDrops(const std::filesystem::path& root, const std::set<int>& listed,
                                   std::vector<config::drops::Drop>& drops, std::string& error);

// The drops of a step of `version` that takes an installation from files `before` to
// files `after` (names): each name of `before` that `after` lacks. A name that differs
// from one of `after` only in the case of ASCII letters is not dropped: on a file system
// that ignores case it is that file. Names below a name that is a file in `after` go
// with the folder they were in, and a name that is a folder in `after` is replaced by
// the step, so neither is dropped.
std::vector<config::drops::Drop> dropsOfStep(int version, const std::vector<std::string>& before,
                                             const std::set<std::string>& after);

}  // namespace publisher
