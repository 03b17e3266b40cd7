// What makes the current directory a game installation, and the names derived from it.
#pragma once

#include <string>

namespace app {

// Why `directory` cannot be the game installation the launcher works on, in words naming
// the folder and what was expected; empty when it can. An installation is a folder holding
// the launcher/ folder: every file the launcher reads and writes lies below it.
std::string installationProblem(const std::wstring& directory);

// Why the installation cannot be updated: it names no update server (neither
// launcher/update.cfg nor an address override in data/internal.txt). Empty when it names
// one. Reads the launcher options, so only once start-up has checked the directory.
std::string updateServerProblem();

// The single-updater mutex of the installation at `directory`: "QuarnUpdate-" and 32
// lower-case hex digits, the start of the SHA-256 of the folder's canonical form. Two
// spellings of one folder give one name, two installations two names, and the name is
// fit for a kernel object and a file name alike.
std::wstring updaterMutexName(const std::wstring& directory);

}  // namespace app
