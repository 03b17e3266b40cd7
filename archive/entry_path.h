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

// Why a path inside the destination (as pathInsideDestination gives it) cannot be
// written as named on Windows, or null when it can: a component that is a device name
// (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9, also with an extension,
// trailing blanks or in any case), one that ends in a dot or blank (Windows drops them
// and would write another file), or one holding a character Windows does not allow in
// names (control characters and <>:"|?*, where ':' would open an alternate stream).
// The same names are refused on every system: the game is a Windows program, and a
// step gives the same installation everywhere.
const char* windowsNameProblem(std::string_view path);

// Whether a file name (the last component of a path) is selected by a Windows-style
// mask: '*' and '?' wildcards, letters compared without case. "*.*", "*" and an empty
// mask select every file, dotless names included, as on Windows.
bool matchesFileMask(std::string_view fileName, std::string_view mask);

}  // namespace unpack
