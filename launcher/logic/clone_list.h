// launcher/clone/launcher.cfg: check values of the server's copies of installation files.
#pragma once

#include <map>
#include <string>

namespace logic {

// Reads the XML list at `path`: every child of <filelist> is one entry with the
// attributes name and check; a later entry for the same name wins. A missing,
// unreadable, malformed or filelist-less file, or anything there that is not a regular
// file, gives an empty table.
std::map<std::string, std::string> readCloneList(const std::wstring& path);

}  // namespace logic
