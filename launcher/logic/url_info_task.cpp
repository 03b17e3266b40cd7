#include <algorithm>

#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "launcher/config/override_file.h"
#include "launcher/config/url_info.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/release_check.h"
#include "launcher/logic/release_policy.h"
#include "launcher/logic/update_tasks.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/files.h"

namespace logic {

namespace {
constexpr wchar_t kUrlInfoFile[] = L"urlinfo_new.ini";
constexpr wchar_t kUpdateDirectory[] = L"launcher/update";
}  // namespace

bool fetchUrlInfo(launcherLogicThread& logic) {
    ui_bridge::InterfaceHandler& ui = logic.ui();
    ui.setActionsEnabled(0);
    const std::wstring local =
        common::absolutePath(std::wstring(kUpdateDirectory) + L"/" + kUrlInfoFile);
    const transfer::UrlPair urls = config::urlInfoUrls(kUrlInfoFile);
    ui.writeLogW(L"urlinfo url1 " + urls.first);
    ui.writeLogW(L"urlinfo url2 " + urls.second);
    // A directory that cannot be made shows as a failed download.
    (void)platform::makeDirectories(common::absolutePath(kUpdateDirectory));
    ui.setStatus(ui_contract::kReadyUpdate);
    if (!logic.downloadFromPair(urls, local, transfer::kStepListLimit)) {
        ui.writeLog("urlinfo_new.ini could not be downloaded from either address");
        ui.setStatus(ui_contract::kUpdateError);
        return false;
    }

    // Nothing of a list the publisher did not sign is read.
    if (releaseSignatureRequired()) {
        logic.releaseStatement() = acceptRelease(logic, config::release::kStepListName, local);
        if (!logic.releaseStatement()) {
            common::removeQuietly(local);  // refused; a leftover is downloaded over
            ui.setStatus(ui_contract::kUpdateError);
            return false;
        }
    }

    std::string problem;
    auto entries = config::readUrlInfo(common::toNarrow(local), &problem,
                                       [&logic] { return logic.running(); });
    common::removeQuietly(local);  // each run downloads it over anew
    if (!entries) {
        // A truncated or junk answer (an error page served as 200) is a failed fetch:
        // taking it for "no steps" would report an out-of-date game as current.
        ui.writeLog("urlinfo_new.ini is not a readable update list : " + problem);
        ui.setStatus(ui_contract::kUpdateError);
        return false;
    }

    ui.writeLog(kLogSeparator);
    auto& list = logic.updateEntries();
    for (auto& entry : *entries) {
        ui.writeLogW(L"Urlinfo torrent url : " + entry.torrenturl);
        logic.setLatestVersion(std::max(logic.latestVersion(), entry.version));
        list.push_back(std::move(entry));
    }
    ui.writeLog(kLogSeparator);
    // list::sort is stable: steps with equal versions keep their file order.
    list.sort([](const config::UpdateEntry& a, const config::UpdateEntry& b) {
        return a.version < b.version;
    });
    return true;
}

}  // namespace logic
