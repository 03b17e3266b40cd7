#include "launcher/logic/file_check_task.h"

#include "launcher/common/paths.h"
#include "launcher/logic/launcher_logic_thread.h"

namespace {

// Shared with the server's packer.
constexpr FileListMask kFileListMask{0x51, 0x55, 0x41, 0x52};

// The HTTP download and the configured addresses are not part of this build yet: the
// list cannot be fetched, and the check ends with an error.
UrlPair listAddresses(const std::wstring&) {
    return {};
}
std::wstring repairAddress(const std::wstring&) {
    return {};
}
bool downloadFromPair(const UrlPair&, const std::wstring&) {
    return false;
}
bool downloadFile(const std::wstring&, const std::wstring&) {
    return false;
}

}  // namespace

FileCheckContext fileCheckContext(launcherLogicThread& logic) {
    return FileCheckContext{
        .ui = logic.ui(),
        .running = [&logic] { return logic.running(); },
        .installDirectory = common::currentDirectory(),
        .mask = kFileListMask,
        .listAddresses = listAddresses,
        .repairAddress = repairAddress,
        .downloadFromPair = downloadFromPair,
        .downloadFile = downloadFile,
    };
}

void runFileCheck(launcherLogicThread& logic) {
    fileCheckProc(fileCheckContext(logic));
}
