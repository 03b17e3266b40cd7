#include "launcher/common/paths.h"

#include "platform/files.h"

namespace common {

std::wstring currentDirectory() {
    return platform::currentDirectory();
}

std::wstring absolutePath(const std::wstring& relative) {
    const std::wstring base = currentDirectory();
    // Without a base the path would resolve below the root of the file system.
    if (base.empty()) return {};
    return base + L"/" + relative;
}

bool fileExists(const std::wstring& path) {
    const auto outcome = platform::probeOpen(path);
    return outcome != platform::OpenOutcome::fileNotFound &&
           outcome != platform::OpenOutcome::pathNotFound;
}

void removeQuietly(const std::wstring& path) {
    (void)platform::removeFile(path);
}

}  // namespace common
