// Judging the names that archive entries carry before anything is written for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace unpack {

// The place inside the destination that an entry name stands for, as components joined
// by '/', or nothing when the name would leave the destination: an absolute path, a
// drive prefix ("C:"), or any ".." component. Both '/' and '\\' separate components,
// since archives made on Windows use either; empty and "." components are dropped. An
// empty result names the destination itself.
std::optional<std::string> pathInsideDestination(std::string_view entryName);

// Whether a file name (the last component of a path) is selected by a Windows-style
// mask: '*' and '?' wildcards, letters compared without case. "*.*", "*" and an empty
// mask select every file, dotless names included, as on Windows.
bool matchesFileMask(std::string_view fileName, std::string_view mask);

}  // namespace unpack
