#include "archive/control_files.h"

namespace unpack {

namespace {

// The POSIX names; the executable is "launcher", and "NAME.dll" is "libNAME.so".
constexpr std::string_view kControlFiles[] = {
    "launcher/version.cfg",    "launcher/update.cfg",     "launcher/update.2nd",
    "launcher/launcher",       "launcher/libUI.so",       "launcher/libAZMain.so",
    "launcher/release.serial", "launcher/libUIWindow.so",
};

}  // namespace

bool isLauncherControlFile(std::string_view path) {
    for (const std::string_view name : kControlFiles) {
        if (path.substr(0, name.size()) != name) {
            continue;
        }
        // The file itself, or something below a folder of its name.
        if (path.size() == name.size() || path[name.size()] == '/') {
            return true;
        }
    }
    return false;
}

}  // namespace unpack
