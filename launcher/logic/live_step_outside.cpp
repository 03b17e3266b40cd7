#include "launcher/logic/live_step_outside.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "contracts/archive_contract.h"
#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "launcher/config/override_file.h"
#include "launcher/logic/archive_library.h"
#include "launcher/logic/check_value.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/update_paths.h"
#include "launcher/logic/version_file.h"
#include "launcher/transfer/download_limit.h"
#include "launcher/transfer/request_address.h"
#include "launcher/transfer/torrent_thread.h"
#include "launcher/transfer/transfer_gate.h"
#include "platform/crash_signals.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace logic {

namespace {

using namespace std::chrono_literals;

constexpr wchar_t kInternalFile[] = L"data/internal.txt";

// The local override of the web seeds in data/internal.txt; empty when none is set.
std::wstring webSeedOverride(const config::UpdateEntry& entry) {
    const std::wstring internal = common::absolutePath(kInternalFile);
    if (!common::fileExists(internal)) return L"";
    const std::wstring base =
        platform::readProfileString(internal, L"DOWNLOADPATH", L"DOWNLOAD", L"", 255);
    if (base.empty()) return L"";
    return base + L"/" + entry.fileurl;
}

}  // namespace

bool LiveStepOutside::running() {
    return logic_.running();
}

void LiveStepOutside::showActivity(const ui_bridge::Activity& activity) {
    if (RunListener* listener = logic_.runListener()) listener->activity(activity);
}

bool LiveStepOutside::paused() {
    return transfer::transferGate().paused();
}

const config::release::Statement* LiveStepOutside::statement() {
    // Bound by reference on purpose: the returned pointer leads into the logic object's own
    // optional, not into a local copy, and holds only until that optional is reset or reassigned.
    const auto& statement = logic_.releaseStatement();
    return statement ? &*statement : nullptr;
}

std::optional<int> LiveStepOutside::recordedVersion() {
    return readVersionFile();
}

int LiveStepOutside::legacyVersion() {
    return readLegacyVersion();
}

bool LiveStepOutside::recordVersion(int version, platform::WriteFailure& failure) {
    return writeVersionFile(version, &failure);
}

bool LiveStepOutside::fetchDroppedFiles() {
    const config::release::Statement* stated = statement();
    if (!stated) return true;  // legacy servers: steps only add and replace files
    std::optional<DropsByVersion> drops = logic::fetchDroppedFiles(logic_, *stated);
    if (!drops) return false;
    drops_ = std::move(*drops);
    return true;
}

void LiveStepOutside::removeDroppedFiles(int version) {
    const auto drops = drops_.find(version);
    if (drops != drops_.end()) logic::removeDroppedFiles(logic_.ui(), version, drops->second);
}

bool LiveStepOutside::fetchTorrent(const std::wstring& torrentUrl,
                                   const std::wstring& torrentPath) {
    return logic_.downloadFromPair(config::downloadUrls(torrentUrl), torrentPath,
                                   transfer::kTorrentLimit);
}

std::optional<transfer::TorrentContents> LiveStepOutside::readTorrent(
    const std::wstring& torrentPath, const std::wstring& directory) {
    return transfer::readTorrentContents(common::toNarrow(torrentPath),
                                         common::toNarrow(directory));
}

std::unique_ptr<transfer::StepTorrent> LiveStepOutside::addTorrent(
    const std::wstring& torrentPath, const std::wstring& directory,
    const config::UpdateEntry& entry) {
    // A logic object can be built without an engine; the step then gets no torrent, and the null
    // pointer is never dereferenced.
    if (!logic_.engine()) return nullptr;
    auto torrent = transfer::addStepTorrent(*logic_.engine(), common::toNarrow(torrentPath),
                                            common::toNarrow(directory));
    // The override is looked up only for a torrent that was added, so a non-empty seed also proves
    // that torrent is not null in the next line. Without an override the torrent keeps its own web
    // seeds.
    const std::wstring seed = torrent ? webSeedOverride(entry) : L"";
    if (!seed.empty()) torrent->replaceWebSeeds(transfer::requestAddress(seed));
    return torrent;
}

namespace {

ArchiveHash hashWhole(const std::wstring& archivePath, bool withSha256) {
    ArchiveHash hash;
    const std::string path = common::toNarrow(archivePath);
    if (!withSha256) {
        hash.read = fileSha1Hex(path, hash.hex);
        return hash;
    }
    // SHA-1 for the check value, SHA-256 for the release statement, side by side.
    hash.digests = digestArchive(path);
    hash.read = hash.digests.read;
    hash.hex = hash.digests.sha1Hex;
    return hash;
}

}  // namespace

void LiveStepOutside::hashAhead(const std::wstring& archivePath, bool withSha256,
                                std::int64_t finalBytes) {
    if (!ahead_ || ahead_->path() != archivePath || ahead_->withSha256() != withSha256) {
        ahead_ = std::make_unique<ArchiveHasher>(archivePath, withSha256);
    }
    ahead_->advance(finalBytes);
}

// The archive's hash does not depend on the pause, so it is taken on a thread of its
// own while the pause runs: the pause then costs only itself, and the check after it
// finds the hash ready.
ArchiveHash LiveStepOutside::pauseAndHash(const std::wstring& archivePath, bool withSha256) {
    // What was hashed during the download is kept; the rest is hashed during the pause.
    if (ahead_ && ahead_->path() == archivePath && ahead_->withSha256() == withSha256) {
        const std::unique_ptr<ArchiveHasher> ahead = std::move(ahead_);
        ahead->finish();
        std::this_thread::sleep_for(1000ms);
        const ArchiveHash hash = ahead->result();
        if (hash.read) return hash;
        // Unread (no thread, or a read that failed): hashed afresh below, after the pause
        // that has passed.
        return hashWhole(archivePath, withSha256);
    }
    ahead_.reset();
    ArchiveHash hash;
    auto work = [&hash, &archivePath, withSha256] {
        const platform::ThreadCrashStack crashStack;
        hash = hashWhole(archivePath, withSha256);
    };
    std::thread hasher;
    try {
        hasher = std::thread(work);
    } catch (const std::system_error&) {
        // No thread to be had: hashed after the pause instead.
    }
    std::this_thread::sleep_for(1000ms);
    if (hasher.joinable()) {
        hasher.join();
    } else {
        work();
    }
    return hash;
}

std::uint64_t LiveStepOutside::sharedBytes() {
    return logic_.engine() ? logic_.engine()->sharedBytes() : 0;
}

void LiveStepOutside::stopSharing() {
    if (logic_.engine()) logic_.engine()->stopSharing();
}

std::optional<std::uint64_t> LiveStepOutside::freeDiskSpace(const std::wstring& directory) {
    return platform::freeDiskSpace(directory);
}

std::optional<std::string> LiveStepOutside::extractorMissing() {
    // An empty result means that extraction can go ahead; otherwise the text tells a library that
    // did not load from one that loaded without the export.
    if (logic_.archive().extractFunction()) return std::nullopt;
    return logic_.archive().loaded() ? "archive library has no ExtractEx export"
                                     : "archive library could not be loaded";
}

namespace {

// A path as the archive library takes it: in the process's ANSI code page; where that
// cannot hold it, UTF-8 after the mark for a library that reads it so, else the system's
// short name (platform::ansiPathFor).
std::optional<std::string> pathForArchiveLibrary(const std::wstring& path, std::uint32_t features) {
    const std::string narrow = common::toNarrow(path);
    if ((features & kArchiveUtf8Paths) != 0 && !narrow.empty() && !platform::ansiFromNarrow(narrow))
        return kUtf8PathMark + narrow;
    return platform::ansiPathFor(path);
}

}  // namespace

bool LiveStepOutside::extract(const std::wstring& archivePath, const std::wstring& destination,
                              ExtractProgressContext& context) {
    if (!logic_.archive().extractFunction()) return false;
    const std::uint32_t features = logic_.archive().features();
    const std::optional<std::string> archive = pathForArchiveLibrary(archivePath, features);
    const std::optional<std::string> target = pathForArchiveLibrary(destination, features);
    if (!archive || !target) {
        logic_.ui().writeLogW(L"path cannot be handed to the archive library in code page " +
                              std::to_wstring(platform::systemAnsiCodePage()) + L" : " +
                              (archive ? destination : archivePath));
        return false;
    }
    ExtractParams params{
        sizeof(ExtractParams), &context, archive->c_str(), target->c_str(), "*.*", 0, 0};
    return logic_.archive().extract(params);
}

}  // namespace logic
