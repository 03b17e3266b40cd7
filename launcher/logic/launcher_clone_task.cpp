#include "launcher/common/paths.h"
#include "launcher/config/override_file.h"
#include "launcher/logic/check_value.h"
#include "launcher/logic/clone_list.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/refused_copy.h"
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
constexpr wchar_t kRefusedRecord[] = L"launcher/clone_refused.txt";

// Whether any copy could ever pass `check`: without a check value, or one this
// launcher's key cannot read, every copy fails, so fetching one only costs both sides
// the whole file on every start. The log says why nothing is fetched.
[[nodiscard]] bool checkValueUsable(launcherLogicThread& logic, const std::string& check) {
    std::string cipher, digest;
    if (check.empty()) {
        logic.ui().writeLog(
            "quarn.exe has no check value in launcher/clone/launcher.cfg : the server's copy "
            "could never be used, so it is not fetched");
        return false;
    }
    if (!decodeBase64(check, cipher) || !decryptCheckValue(cipher, digest)) {
        logic.ui().writeLog(
            "quarn.exe's check value in launcher/clone/launcher.cfg cannot be read with this "
            "launcher's key : the server's copy could never be used, so it is not fetched");
        return false;
    }
    return true;
}

// The server copy that failed this check value before, if the server named it.
std::optional<RefusedCopy> refusedBefore(const std::wstring& record, const std::string& check) {
    auto copy = readRefusedCopy(record);
    if (copy && copy->checkDigest == checkValueDigest(check)) return copy;
    if (copy) common::removeQuietly(record);  // a new check value: any copy may pass it
    return std::nullopt;
}

// Remembers the copy that just failed `check` when the server named it, so the next
// start only asks whether it still holds that copy; forgets it otherwise.
void rememberRefused(launcherLogicThread& logic, const std::wstring& record,
                     const std::string& check, const transfer::Revalidation& answer,
                     std::uint64_t size) {
    if (answer.etag.empty() && answer.lastModified.empty()) {
        common::removeQuietly(record);
        return;
    }
    const RefusedCopy copy{checkValueDigest(check), size, answer.etag, answer.lastModified};
    if (!writeRefusedCopy(record, copy))
        logic.ui().writeLog(
            "launcher/clone_refused.txt could not be written : the server's "
            "quarn.exe is fetched again next time");
}

// Downloads the server's copy to `downloaded`, showing the bytes as they arrive: this
// is the one part of the update that can take a while before the first status word.
[[nodiscard]] bool fetchServerCopy(launcherLogicThread& logic, const transfer::UrlPair& urls,
                                   const std::wstring& downloaded,
                                   transfer::Revalidation& revalidation, std::uint64_t& received) {
    ui_bridge::InterfaceHandler& ui = logic.ui();
    ui.writeLog("quarn.exe does not match its check value : fetching the server's copy");
    bool shown = false;
    const auto progress = [&ui, &shown, &received](std::int64_t done, std::int64_t total) {
        if (!shown) ui.setProgressText(kCloneFile);
        shown = true;
        received = static_cast<std::uint64_t>(done);
        ui.setItemProgress(done, total);
    };
    const bool fetched = logic.downloadFromPair(
        urls, downloaded, transfer::SizeLimit::atMost(settings::kCloneDownloadLimit), progress,
        &revalidation);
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
    if (!checkValueUsable(logic, check)) return true;

    const std::wstring record = common::absolutePath(kRefusedRecord);
    transfer::Revalidation revalidation;
    if (const auto refused = refusedBefore(record, check)) {
        revalidation.knownEtag = refused->etag;
        revalidation.knownLastModified = refused->lastModified;
    }
    const std::wstring downloaded = local + L".temp";
    std::uint64_t received = 0;
    if (!fetchServerCopy(logic, urls, downloaded, revalidation, received)) {
        // a copy an earlier run left unchecked; a leftover is downloaded over next time
        common::removeQuietly(downloaded);
        if (revalidation.unchanged)
            logic.ui().writeLog(
                "the server's quarn.exe is the copy that did not match its "
                "check value before : not fetched again");
        return true;
    }
    if (!verifyFile(downloaded, check)) {
        // never install a copy that fails its check; a leftover is downloaded over next time
        rememberRefused(logic, record, check, revalidation, received);
        common::removeQuietly(downloaded);
        logic.ui().writeLog("the server's quarn.exe does not match its check value : not used");
        return true;
    }
    common::removeQuietly(record);  // this copy passes: nothing refused is worth keeping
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
