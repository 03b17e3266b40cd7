// The files of the installation that belong to the launcher and never to a step.
#pragma once

#include <span>
#include <string_view>

namespace unpack {

// Whether an entry path (as pathInsideDestination gives it, relative to the
// installation) names one of the launcher's own files, or lies below such a name:
// its version record, its configuration, its legacy version file, its executable and
// the libraries it loads. An archive that brought one of them could record a
// version the files do not hold, or put a folder where the launcher must write.
// launcher/clone/launcher.cfg is not among them: publishers ship the clone list
// inside step archives. The comparison is the file system's (path_key.h): exact on
// POSIX, without letter case on Windows.
bool isLauncherControlFile(std::string_view path);

// Those files on this system, relative to the installation (control_files_posix.cpp,
// control_files_win.cpp).
std::span<const std::string_view> launcherOwnFiles();

}  // namespace unpack
