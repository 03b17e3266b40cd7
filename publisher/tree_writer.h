// Writing planned steps into a served tree, as release --add does; also used by the
// commands that rework its step list (step_rework.h).
#pragma once

#include <filesystem>
#include <string>

#include "publisher/release.h"
#include "publisher/release_inputs.h"
#include "publisher/release_plan.h"

namespace publisher {

// Writes `plan` into the tree at `tree`: the new steps' archives and torrents first, then
// the file manifest, the dropped files and the statement, the repair copies and the file
// list (unless plan.keepNewest), the step list last, each by a rename; the tree's record
// follows. The step list holds plan.keptSteps and the new steps in the order of their
// versions. `work` is a folder for generated files, removed at the end. On failure the
// served set is put back as it was. False with a reason.
[[nodiscard]] bool addToTree(const ReleaseOptions& options, const TreeSettings& settings,
                             ReleasePlan& plan, const std::filesystem::path& tree,
                             const std::filesystem::path& work, std::string& error);

// The notes a release prints about its planned steps (drops, folders, changed files).
void reportSteps(const ReleasePlan& plan);

}  // namespace publisher
