// The launcher's side of the file manifest: the publisher's size, SHA-256 and mode of
// every file of the newest version, which a repair must match before it takes the place
// of an installed file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "launcher/config/release_statement.h"
#include "launcher/transfer/repair_check.h"

namespace logic {

class launcherLogicThread;

// Downloads the manifest that `statement` states from where the lists come from (into
// launcher/update/, removed again once read), reads it as the statement states it and
// returns the records of `paths` it lists. Nothing, with one log line saying why, when
// the statement states no manifest or the manifest cannot be had as stated; nothing of
// the installation changes then.
std::optional<transfer::PublishedFiles> fetchPublishedFiles(
    launcherLogicThread& logic, const config::release::Statement& statement,
    const std::vector<std::wstring>& paths);

// The records of `paths` in the packed manifest at `path`, when it is exactly `stated`
// (its size and SHA-256). Nothing, with the reason in `problem`, otherwise.
std::optional<transfer::PublishedFiles> readPublishedFiles(
    const std::wstring& path, const config::release::StatedFile& stated,
    const std::vector<std::wstring>& paths, std::string& problem);

}  // namespace logic
