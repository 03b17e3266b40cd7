// Reworking the step list of a served tree: taking its newest step back, and squashing
// the steps up to a version into one that installs that version whole.
//
// Both publish through the writer of release --add (tree_writer.h): new archive and
// torrent first, under names that never held other bytes, the lists after, the step list
// last; on failure the tree is as it was. Archives and torrents of the steps taken out of
// the list stay where they are, unlisted: a player who fetched the old list a moment ago
// still downloads what it names, and caches that keep step files for good never see
// other bytes under a name. Version numbers never go back, so nothing reuses the names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "publisher/release.h"

namespace publisher {

// `release` names the tree (output), the check key, the signing options (required: the
// tree must serve a statement), threads and dryRun; the rest is read from the tree.

// Takes step `version` (default and required: the newest) out of the list and publishes
// a new version, one above it, whose files are those of the listed version before it: from
// that version's repair copies (www/pds/real_NNNN) when the tree still has them, else
// from `folder`, that version's game folder. Installations that applied the withdrawn
// step get back the files it changed and lose the files it added; the others skip it.
// False with a reason; `usage` tells whether an argument was refused (a version that is
// not the newest, another key than the tree's).
[[nodiscard]] bool withdrawStep(const ReleaseOptions& release, std::optional<int> version,
                                const std::filesystem::path& folder, std::string& error,
                                bool* usage = nullptr);

// Replaces every listed step up to `base` by one step of version `base` that holds every
// file of it (from www/pds/real_NNNN, or for the newest version from the tree's record),
// a folder entry for each name an older step installed as a file that `base` holds as a
// folder, and drops every file an older step installed that `base` lacks. Steps above
// `base` stay. False with a reason; `usage` as above (a base that is not listed).
[[nodiscard]] bool squashSteps(const ReleaseOptions& release, int base, std::string& error,
                               bool* usage = nullptr);

}  // namespace publisher
