// The launcher's side of the list of dropped files (launcher/config/file_drops.h): the
// files a step's version no longer has, which an installation loses once it recorded
// the step. Only files the signed list names, below the installation, are removed;
// folders and anything the list does not name stay.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher/config/release_statement.h"

namespace ui_bridge {
class InterfaceHandler;
}  // namespace ui_bridge

namespace logic {

class launcherLogicThread;

// The paths each step drops, by version.
using DropsByVersion = std::map<int, std::vector<std::string>>;

// The list `statement` states, fetched from where the step list comes from (into
// launcher/update/, removed again once read) and taken only when it is the stated bytes.
// Empty when the statement states none (a server published before there were such
// lists). Nothing, with one log line saying why, when a stated list cannot be had.
std::optional<DropsByVersion> fetchDroppedFiles(launcherLogicThread& logic,
                                                const config::release::Statement& statement);

// The drops of `text` when it is exactly `stated` (size and SHA-256); nothing, with the
// reason in `problem`, otherwise.
std::optional<DropsByVersion> readDroppedFiles(const std::string& text,
                                               const config::release::StatedFile& stated,
                                               std::string& problem);

// Removes each of `paths` (relative to the installation, "/" between folders) that is a
// file or a link there, a log line each (the first hundred). A folder at such a name, or
// a file that cannot be removed, stays, with a line saying so; nothing fails the update.
void removeDroppedFiles(ui_bridge::InterfaceHandler& ui, int version,
                        const std::vector<std::string>& paths);

}  // namespace logic
