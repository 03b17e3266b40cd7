#include "launcher/common/paths.h"
#include "launcher/config/override_file.h"
#include "launcher/logic/check_value.h"
#include "launcher/logic/clone_list.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/refused_copy.h"
#include "launcher/logic/update_tasks.h"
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
// the whole file on every start.
[[nodiscard]] bool checkValueUsable(const std::string& check) {
    std::string cipher, digest;
    return !check.empty() && decodeBase64(check, cipher) && decryptCheckValue(cipher, digest);
}

// The server copy that failed this check value before, if the server named it.
std::optional<RefusedCopy> refusedBefore(const std::wstring& record, const std::string& check) {
    auto copy = readRefusedCopy(record);
    if (copy && copy->checkDigest == checkValueDigest(check)) return copy;
    if (copy) common::removeQuietly(record);  // a new check value: any copy may pass it
    return std::nullopt;
}

// Remembers the copy that just failed `check` when the server named it, so the next
// start only asks whether it still holds that copy; forgets it otherwise. A record that
// cannot be written only costs the whole copy again next time.
void rememberRefused(const std::wstring& record, const std::string& check,
                     const transfer::Revalidation& answer, std::uint64_t size) {
    if (answer.etag.empty() && answer.lastModified.empty()) {
        common::removeQuietly(record);
        return;
    }
    const RefusedCopy copy{checkValueDigest(check), size, answer.etag, answer.lastModified};
    (void)writeRefusedCopy(record, copy);
}

// Downloads the server's copy to `downloaded`. The clone update tells the UI nothing,
// so neither does its download: no progress, no request lines.
[[nodiscard]] bool fetchServerCopy(launcherLogicThread& logic, const transfer::UrlPair& urls,
                                   const std::wstring& downloaded,
                                   transfer::Revalidation& revalidation, std::uint64_t& received) {
    const auto counted = [&received](std::int64_t done, std::int64_t /*total*/) {
        received = static_cast<std::uint64_t>(done);
    };
    return logic.downloadFromPairUnreported(
        urls, downloaded, transfer::SizeLimit::atMost(settings::kCloneDownloadLimit), counted,
        &revalidation);
}

}  // namespace

// Keeps quarn.exe equal to the server's verified copy. Whatever happens it tells the
// user nothing and never stops the tasks behind it.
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
    if (!checkValueUsable(check)) return true;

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
        // (also when the server still holds the copy refused before: nothing arrived)
        common::removeQuietly(downloaded);
        return true;
    }
    if (!verifyFile(downloaded, check)) {
        // never install a copy that fails its check; a leftover is downloaded over next time
        rememberRefused(record, check, revalidation, received);
        common::removeQuietly(downloaded);
        return true;
    }
    common::removeQuietly(record);  // this copy passes: nothing refused is worth keeping
    // Neither failure stops the replacement: a rename goes over a read-only file, and a
    // copy whose permissions could not be copied keeps the download's default.
    (void)platform::clearReadOnly(local);
    (void)platform::copyPermissions(local, downloaded);
    if (!platform::moveFileOver(downloaded, local))
        common::removeQuietly(downloaded);  // downloaded over next time
    return true;
}

}  // namespace logic
