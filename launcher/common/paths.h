// Paths inside the installation. The launcher runs with the installation directory as
// its current directory, and names its files relative to it with "/" separators
// ("launcher/version.cfg", "data/test.enc", "Bin").
#pragma once

#include <string>

namespace common {

// The process's current directory (the installation directory); empty when it cannot
// be used (see platform::currentDirectory), which the launcher refuses to start with.
std::wstring currentDirectory();

// currentDirectory() + "/" + relative; empty when there is no current directory, so
// that nothing meant for the installation is ever looked for below "/". An empty path
// names no file: opening, reading and writing it fail.
std::wstring absolutePath(const std::wstring& relative);

// True unless opening `path` reports that it is not there. A directory, a file that
// cannot be opened, or one locked by another program all count as existing: marker
// files change behaviour by their mere presence.
bool fileExists(const std::wstring& path);

// Removes the file at `path` where its staying would change nothing the caller reports: a
// leftover download is fetched or opened over next time, or only space is lost. Callers
// say at the call why a file that stays is harmless.
void removeQuietly(const std::wstring& path);

}  // namespace common
