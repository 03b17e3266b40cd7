#include "launcher/common/paths.h"
#include "launcher/config/override_file.h"
#include "launcher/logic/check_value.h"
#include "launcher/logic/clone_list.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/update_tasks.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/files.h"
#include "platform/replace_file.h"
#include "settings/build_settings.h"

namespace logic {

namespace {

constexpr wchar_t kCloneList[] = L"launcher/clone/launcher.cfg";
constexpr wchar_t kCloneFile[] = L"quarn.exe";
constexpr char kCloneEntry[] = "/quarn.exe";

// Downloads the server's copy to `downloaded`, showing the bytes as they arrive: this
// is the one part of the update that can take a while before the first status word.
[[nodiscard]] bool fetchServerCopy(launcherLogicThread& logic, const transfer::UrlPair& urls,
                                   const std::wstring& downloaded) {
    ui_bridge::InterfaceHandler& ui = logic.ui();
    ui.writeLog("quarn.exe does not match its check value : fetching the server's copy");
    bool shown = false;
    const auto progress = [&ui, &shown](std::int64_t done, std::int64_t total) {
        if (!shown) ui.setProgressText(kCloneFile);
        shown = true;
        ui.setItemProgress(done, total);
    };
    const bool fetched = logic.downloadFromPair(
        urls, downloaded, transfer::SizeLimit::atMost(settings::kCloneDownloadLimit), progress);
    if (shown) ui.setProgressText(L"");
    return fetched;
}

}  // namespace

bool updateLauncherClone(launcherLogicThread& logic) {
    std::map<std::string, std::string> checks;
    if (config::launcherUpdateEnabled()) checks = readCloneList(common::absolutePath(kCloneList));
    if (!config::launcherUpdateEnabled()) return true;  // the override file is read anew

    const transfer::UrlPair urls = config::launcherUrls(kCloneFile);
    const auto entry = checks.find(kCloneEntry);
    const std::string check = entry != checks.end() ? entry->second : std::string();
    const std::wstring local = common::absolutePath(kCloneFile);
    if (local.empty()) return true;  // no installation directory: nothing to keep current
    if (verifyFile(local, check)) return true;  // current: no request reaches the server

    const std::wstring downloaded = local + L".temp";
    if (!fetchServerCopy(logic, urls, downloaded)) {
        // a copy an earlier run left unchecked; a leftover is downloaded over next time
        common::removeQuietly(downloaded);
        return true;
    }
    if (!verifyFile(downloaded, check)) {
        // never install a copy that fails its check; a leftover is downloaded over next time
        common::removeQuietly(downloaded);
        logic.ui().writeLog("the server's quarn.exe does not match its check value : not used");
        return true;
    }
    // Neither failure stops the replacement: a rename goes over a read-only file, and a
    // copy whose permissions could not be copied keeps the download's default.
    (void)platform::clearReadOnly(local);
    (void)platform::copyPermissions(local, downloaded);
    if (!platform::moveFileOver(downloaded, local)) {
        common::removeQuietly(downloaded);  // downloaded over next time
        logic.ui().writeLog("quarn.exe could not be replaced by the server's copy");
        return true;
    }
    logic.ui().writeLog("quarn.exe replaced by the server's copy");
    return true;
}

}  // namespace logic
