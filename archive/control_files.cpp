#include "archive/control_files.h"

#include <string>

#include "archive/path_key.h"

namespace unpack {

bool isLauncherControlFile(std::string_view path) {
    const std::string key = samePathKey(path);
    for (const std::string_view file : launcherOwnFiles()) {
        const std::string name = samePathKey(file);
        if (key.compare(0, name.size(), name) != 0) {
            continue;
        }
        // The file itself, or something below a folder of its name.
        if (key.size() == name.size() || key[name.size()] == '/') {
            return true;
        }
    }
    return false;
}

}  // namespace unpack
