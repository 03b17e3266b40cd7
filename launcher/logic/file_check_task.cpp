#include "launcher/logic/file_check_task.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/common/paths.h"
#include "launcher/config/override_file.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/published_files.h"
#include "launcher/logic/release_check.h"
#include "launcher/logic/release_policy.h"
#include "launcher/ui_bridge/controls_link.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "settings/build_settings.h"

namespace logic {

transfer::FileCheckContext fileCheckContext(launcherLogicThread& logic) {
    const auto& mask = settings::kFileListMask;  // shared with the server's packer
    // The list is checked against the statement the server holds now: a check may run
    // long after the update, on a newer release. Its own local name keeps it apart from
    // an update run's copy.
    // Repairs are then checked against the manifest that same statement states.
    std::function<bool(const std::wstring&)> acceptList;
    std::function<std::optional<transfer::PublishedFiles>(const std::vector<std::wstring>&)>
        publishedFiles;
    if (releaseSignatureRequired()) {
        auto accepted = std::make_shared<std::optional<config::release::Statement>>();
        acceptList = [&logic, accepted](const std::wstring& path) {
            *accepted =
                acceptRelease(logic, config::release::kFileListName, path, L"release.sig.check");
            return accepted->has_value();
        };
        publishedFiles =
            [&logic, accepted](
                const std::vector<std::wstring>& paths) -> std::optional<transfer::PublishedFiles> {
            if (!*accepted) return std::nullopt;  // never asked: no list was accepted
            return fetchPublishedFiles(logic, **accepted, paths);
        };
    }
    return transfer::FileCheckContext{
        .ui = logic.ui(),
        .running = [&logic] { return logic.running(); },
        .installDirectory = common::currentDirectory(),
        .mask = transfer::FileListMask{mask[0], mask[1], mask[2], mask[3]},
        .listAddresses = [](const std::wstring& suffix) { return config::urlInfoUrls(suffix); },
        .repairAddress = [](const std::wstring& path) { return config::fileCheckUrl(path); },
        .downloadFromPair =
            [&logic](const transfer::UrlPair& urls, const std::wstring& path,
                     transfer::SizeLimit limit) {
                return logic.downloadFromPair(urls, path, limit);
            },
        .downloadFile =
            [&logic](const std::wstring& url, const std::wstring& path, transfer::SizeLimit limit,
                     const transfer::BeforePlacing& beforePlacing,
                     const transfer::DownloadProgress& progress) {
                return logic.downloadFile(url, path, limit, progress, beforePlacing);
            },
        .acceptList = std::move(acceptList),
        .publishedFiles = std::move(publishedFiles),
        .showActivity =
            [&logic](const ui_bridge::Activity& activity) {
                if (RunListener* listener = logic.runListener()) listener->activity(activity);
            },
    };
}

void runFileCheck(launcherLogicThread& logic) {
    ui_bridge::InterfaceHandler& ui = logic.ui();
    try {
        transfer::fileCheckProc(fileCheckContext(logic));
        return;
    } catch (const std::exception& error) {
        ui.writeLog(std::string("file check failed: ") + error.what());
    } catch (...) {
        ui.writeLog("file check failed: unknown exception");
    }
    // Ended like a check whose list could not be fetched, so the UI offers its actions
    // again.
    ui.setStatus(ui_contract::kUpdateError);
    ui.setItemProgress(1, 1);
    ui.setTotalProgress(1, 1);
    ui.setActionsEnabled(1);
}

}  // namespace logic
