#include "launcher/logic/file_check_task.h"

#include "launcher/common/paths.h"
#include "launcher/config/override_file.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "settings/build_settings.h"

FileCheckContext fileCheckContext(launcherLogicThread& logic) {
    const auto& mask = settings::kFileListMask;  // shared with the server's packer
    return FileCheckContext{
        .ui = logic.ui(),
        .running = [&logic] { return logic.running(); },
        .installDirectory = common::currentDirectory(),
        .mask = FileListMask{mask[0], mask[1], mask[2], mask[3]},
        .listAddresses = [](const std::wstring& suffix) { return urlInfoUrls(suffix); },
        .repairAddress = [](const std::wstring& path) { return fileCheckUrl(path); },
        .downloadFromPair =
            [&logic](const UrlPair& urls, const std::wstring& path) {
                return logic.downloadFromPair(urls, path);
            },
        .downloadFile = [&logic](
                            const std::wstring& url,
                            const std::wstring& path) { return logic.downloadFile(url, path); },
    };
}

void runFileCheck(launcherLogicThread& logic) {
    fileCheckProc(fileCheckContext(logic));
}
