#include "archive/control_files.h"

namespace unpack {

namespace {

// launcher.exe and the libraries it loads beside itself sit in the installation root;
// they are refused in launcher/ as well, where the POSIX installation keeps them.
constexpr std::string_view kOwnFiles[] = {
    "launcher/version.cfg",
    "launcher/update.cfg",
    "launcher/update.2nd",
    "launcher/release.serial",
    "launcher.exe",
    "UI.dll",
    "AZMain.dll",
    "UIWindow.dll",
    "launcher/launcher.exe",
    "launcher/UI.dll",
    "launcher/AZMain.dll",
    "launcher/UIWindow.dll",
};

}  // namespace

std::span<const std::string_view> launcherOwnFiles() {
    return kOwnFiles;
}

}  // namespace unpack
