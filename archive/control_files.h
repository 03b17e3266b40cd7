// The files of the installation that belong to the launcher and never to a step.
#pragma once

#include <string_view>

namespace unpack {

// Whether an entry path (as pathInsideDestination gives it, relative to the
// installation) names one of the launcher's own files, or lies below such a name:
// its version record, its configuration, its legacy version file, its executable and
// the two libraries it loads. An archive that brought one of them could record a
// version the files do not hold, or put a folder where the launcher must write.
// launcher/clone/launcher.cfg is not among them: publishers ship the clone list
// inside step archives. The comparison is exact, as the file system compares names.
bool isLauncherControlFile(std::string_view path);

}  // namespace unpack
