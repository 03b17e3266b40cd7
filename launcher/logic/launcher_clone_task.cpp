#include "launcher/common/paths.h"
#include "launcher/config/override_file.h"
#include "launcher/logic/check_value.h"
#include "launcher/logic/clone_list.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/update_tasks.h"
#include "platform/files.h"
#include "platform/replace_file.h"

namespace {

constexpr wchar_t kCloneList[] = L"launcher/clone/launcher.cfg";
constexpr wchar_t kCloneFile[] = L"quarn.exe";
constexpr char kCloneEntry[] = "/quarn.exe";

}  // namespace

bool updateLauncherClone(launcherLogicThread& logic) {
    std::map<std::string, std::string> checks;
    if (launcherUpdateEnabled()) checks = readCloneList(common::absolutePath(kCloneList));
    if (!launcherUpdateEnabled()) return true;  // the override file is read anew

    const UrlPair urls = launcherUrls(kCloneFile);
    const auto entry = checks.find(kCloneEntry);
    const std::string check = entry != checks.end() ? entry->second : std::string();
    const std::wstring local = common::absolutePath(kCloneFile);
    if (local.empty()) return true;  // no installation directory: nothing to keep current
    if (verifyFile(local, check)) return true;  // current: no request reaches the server

    const std::wstring downloaded = local + L".temp";
    if (!logic.downloadFromPair(urls, downloaded)) {
        platform::removeFile(downloaded);  // an error page must not stay beside the executable
        return true;
    }
    if (!verifyFile(downloaded, check)) {
        platform::removeFile(downloaded);  // never install a copy that fails its check
        return true;
    }
    platform::clearReadOnly(local);
    platform::copyPermissions(local, downloaded);  // a new file keeps the download's default
    if (!platform::moveFileOver(downloaded, local)) platform::removeFile(downloaded);
    return true;
}
