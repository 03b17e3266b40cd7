#include "archive/control_files.h"

namespace unpack {

namespace {

// The executable is "launcher", and "NAME.dll" is "libNAME.so", all in launcher/.
constexpr std::string_view kOwnFiles[] = {
    "launcher/version.cfg",    "launcher/update.cfg",     "launcher/update.2nd",
    "launcher/launcher",       "launcher/libUI.so",       "launcher/libAZMain.so",
    "launcher/release.serial", "launcher/libUIWindow.so",
};

}  // namespace

std::span<const std::string_view> launcherOwnFiles() {
    return kOwnFiles;
}

}  // namespace unpack
