#include "launcher/logic/update_step_runner.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "launcher/common/disk_space_text.h"
#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "launcher/config/release_statement.h"
#include "launcher/logic/archive_library.h"
#include "launcher/logic/check_value.h"
#include "launcher/logic/update_paths.h"
#include "launcher/logic/update_step_outside.h"
#include "launcher/logic/update_tasks.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "settings/build_settings.h"

namespace logic {

namespace {

using namespace std::chrono_literals;

constexpr wchar_t kUpdateDirectory[] = L"launcher/update";
constexpr wchar_t kVersionFile[] = L"launcher/version.cfg";

// Bounds of a step's download, whatever its sources do. A step that receives nothing
// from any source for kNoDataBound, whose web seeds send one piece that fails its check
// kPieceFailuresAllowed times, or that has fetched more than twice its size and a margin
// is given up: a player must not wait for ever on a dead or damaged server.
constexpr auto kNoDataBound = std::chrono::seconds(settings::kTorrentNoDataSeconds);
constexpr int kPieceFailuresAllowed = settings::kPieceFailuresAllowed;
constexpr std::int64_t kFetchMargin = std::int64_t{64} << 20;
// How long a web seed asked again after a refusal has to send before the quiet bound
// may end the step.
constexpr auto kRetryGrace = std::chrono::seconds(10);

std::int64_t fetchBound(std::int64_t wanted) {
    return 2 * wanted + kFetchMargin;
}

// "host:port" of an address ("http://host:port/path"), the address itself when it has
// no such form.
std::string serverOf(const std::string& url) {
    const auto scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const auto end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// How one step ended.
enum class StepResult {
    applied,         // extracted and recorded
    torrentMissing,  // the .torrent could not be fetched: the run goes to its end block
    failed,          // reported with a status word; the task fails
    stopped,         // the launcher is shutting down; nothing reported
};

class StepRunner {
public:
    StepRunner(ui_bridge::InterfaceHandler& ui, UpdateStepOutside& outside, int step, int stepCount)
        : ui_(ui), outside_(outside), step_(step), stepCount_(stepCount) {}

    StepResult apply(const config::UpdateEntry& entry, int& installed) {
        ui_.writeLog(kLogSeparator);
        ui_.writeLogW(entry.torrenturl);
        const auto torrentName = stepFileName(entry.torrenturl);
        const auto archiveName = stepFileName(entry.fileurl);
        if (!torrentName || !archiveName) {  // no usable local name
            ui_.writeLogW(L"no local file name in the step's addresses : " + entry.torrenturl +
                          L" , " + entry.fileurl);
            return fail(L"");
        }
        if (!stepIsStated(entry)) return fail(L"");

        const std::wstring directory = common::absolutePath(kUpdateDirectory);
        const std::wstring torrentPath =
            common::absolutePath(kUpdateDirectory + (L"/" + *torrentName));
        if (!outside_.fetchTorrent(entry.torrenturl, torrentPath)) {
            ui_.writeLogW(entry.torrenturl + L" torrent file download fail");
            return StepResult::torrentMissing;
        }
        ui_.writeLogW(entry.torrenturl + L" torrent file download");
        ui_.writeLog("torrent start");
        ui_.setStatus(ui_contract::kDownloading);

        const std::wstring archivePath =
            common::absolutePath(kUpdateDirectory + (L"/" + *archiveName));
        StepResult result = StepResult::failed;
        try {
            result = downloadAndInstall(entry, torrentPath, directory, archivePath, installed);
        } catch (const std::exception& e) {
            // the torrent vanished from the session under us
            ui_.writeLog(std::string("torrent lost from the session : ") + e.what());
            result = fail(L"");
        }
        // A failed step keeps its .torrent beside whatever it left of the archive.
        // One left behind costs only its space: the next run fetches the .torrent anew.
        if (result == StepResult::applied) common::removeQuietly(torrentPath);
        return result;
    }

private:
    enum class Download { complete, stopped, failed };

    StepResult downloadAndInstall(const config::UpdateEntry& entry, const std::wstring& torrentPath,
                                  const std::wstring& directory, const std::wstring& archivePath,
                                  int& installed) {
        std::unique_ptr<transfer::StepTorrent> torrent;
        if (const auto ended =
                unlessComplete(download(entry, torrentPath, directory, archivePath, torrent)))
            return *ended;

        const ArchiveHash hash = outside_.pauseAndHash(archivePath, statement() != nullptr);
        const std::optional<std::string> noExtractor = outside_.extractorMissing();
        ui_.setStatus(ui_contract::kArrangement);
        // A refused archive leaves the engine before it is removed: a torrent that went on
        // sharing it would only find its file gone.
        if (!archiveIsStated(entry, hash)) {
            torrent->drop();
            common::removeQuietly(archivePath);  // refused: the next run fetches it anew
            return fail(L"");
        }
        if (const wchar_t* code = verifyArchive(entry, archivePath, hash)) {
            torrent->drop();
            common::removeQuietly(archivePath);  // else the next run checks it again
            return fail(code);
        }
        if (noExtractor) {  // no archive library: the step cannot be applied
            ui_.writeLog(*noExtractor);
            return fail(L"");
        }
        return extractAndRecord(entry, archivePath, *torrent, installed);
    }

    // Adds the step's torrent and waits until the archive is downloaded.
    Download download(const config::UpdateEntry& entry, const std::wstring& torrentPath,
                      const std::wstring& directory, const std::wstring& archivePath,
                      std::unique_ptr<transfer::StepTorrent>& torrent) {
        // Room for the whole torrent is the common case: it is added and starts at once.
        const std::optional<transfer::TorrentContents> contents =
            outside_.readTorrent(torrentPath, directory);
        if (contents && !torrentAsStated(entry, *contents, archivePath)) return Download::failed;
        std::optional<std::uint64_t> free = outside_.freeDiskSpace(directory);
        const std::uint64_t size = contents ? contents->size : 0;
        // The archives earlier steps still share count as room: they go when this one
        // needs their space.
        if (free && *free < size && outside_.sharedBytes() > 0) {
            ui_.writeLog("stops sharing the archives of earlier steps (" +
                         std::to_string(outside_.sharedBytes()) + " bytes) to make room");
            outside_.stopSharing();
            free = outside_.freeDiskSpace(directory);
        }
        const bool roomForAll = !contents || !free || *free >= size;
        if (!roomForAll && !anyFileThere(*contents)) {
            logDiskSpace(directory, *free, size);
            return Download::failed;
        }
        // Held until its web seeds are set: the torrent starts at once once resumed, and
        // must not ask a web seed that the override is about to take away.
        torrent = outside_.addTorrent(torrentPath, directory, entry);
        if (!torrent) {
            ui_.writeLogW(L"torrent could not be added : " + torrentPath);
            return Download::failed;
        }
        if (roomForAll) {
            torrent->start();
        } else if (const Download checked = roomForTheRest(*torrent, directory);
                   checked != Download::complete) {
            return checked;
        }
        // The archive is hashed as it downloads where it is the torrent's only file, so
        // that its bytes are the torrent's from the first on.
        const bool hashAhead = contents && contents->paths.size() == 1 &&
                               common::toWide(contents->paths.front()) == archivePath;
        return waitForDownload(*torrent, hashAhead ? &archivePath : nullptr);
    }

    StepResult extractAndRecord(const config::UpdateEntry& entry, const std::wstring& archivePath,
                                transfer::StepTorrent& torrent, int& installed) {
        ui_.writeLog("extract start");
        ui_.setStatus(ui_contract::kExtracting);
        ExtractProgressContext context{&ui_, step_, stepCount_};
        context.allExtracted = [this] {
            outside_.showActivity({ui_bridge::Activity::Kind::writing});
        };
        const std::optional<int> recordedBefore = outside_.recordedVersion();
        const bool extracted = outside_.extract(archivePath, common::currentDirectory(), context);
        if (!outside_.running()) {  // cut short: repeated next run
            keepRecordedVersion(recordedBefore, installed);
            return StepResult::stopped;
        }
        // A partial extraction must not be recorded as the new version: the archive is
        // kept, so the next run verifies it again without downloading it.
        if (!extracted) {
            ui_.writeLogW(L"extraction did not extract every entry of " + archivePath);
            keepRecordedVersion(recordedBefore, installed);
            return fail(L"");
        }

        ui_.writeLog("extract complete");
        // Files newer than the record would make every later run apply every step
        // again: a version that cannot be recorded fails the step, archive kept.
        if (!recordVersion(entry.version)) return fail(L"");
        // After the record: a run killed before it applies the step again and removes
        // these then; one killed after it keeps them, as launchers before this did.
        outside_.removeDroppedFiles(entry.version);
        // Applied and recorded: the archive is shared with other players until the
        // launcher exits (or the share's bound), and removed then.
        torrent.share(archivePath);
        installed = entry.version;
        return StepResult::applied;
    }

    [[nodiscard]] bool recordVersion(int version) {
        platform::WriteFailure failure;
        if (outside_.recordVersion(version, failure)) return true;
        ui_.writeLog("version " + std::to_string(version) +
                     " could not be recorded in launcher/version.cfg : " + failure.reason);
        if (failure.diskFull) {
            ui_.writeLog(common::notEnoughDiskSpace(common::absolutePath(kVersionFile)));
        }
        return false;
    }

    // The record is the launcher's: whatever the archive library left in its place, it
    // must still name the version the files held before this step.
    void keepRecordedVersion(std::optional<int> recordedBefore, int installedBefore) {
        if (outside_.recordedVersion() == recordedBefore) return;
        ui_.writeLog("the step changed launcher/version.cfg; version " +
                     std::to_string(installedBefore) + " is recorded again");
        // A failure is logged there; the step ends failed or stopped either way.
        (void)recordVersion(installedBefore);
    }

    // How the step ends when a wait did not end with the download complete.
    std::optional<StepResult> unlessComplete(Download outcome) {
        switch (outcome) {
            case Download::stopped:
                return StepResult::stopped;
            case Download::failed:
                return fail(L"");
            case Download::complete:
                break;
        }
        return std::nullopt;
    }

    // Waits until the torrent is complete. A torrent the library has stopped with an
    // error (an archive that cannot be written, say) would never complete: that ends
    // the wait as a failure, with the library's reason in the log.
    Download waitForDownload(transfer::StepTorrent& torrent, const std::wstring* hashedArchive) {
        transfer::TorrentProgress status = torrent.progress();
        std::int64_t fetched = status.fetched;
        auto lastData = outside_.now();
        while (!status.complete) {
            // Woken by the engine the moment the torrent finishes; else the progress is
            // shown again every 50 ms.
            torrent.awaitChange(50ms);
            status = torrent.progress();
            if (hashedArchive) {
                outside_.hashAhead(*hashedArchive, statement() != nullptr, status.finalPrefix);
            }
            const auto progress = downloadProgress(status.done, status.wanted, step_, stepCount_);
            ui_.setTotalProgress(progress.done, progress.total);
            if (!outside_.running()) return Download::stopped;
            // Hashing what stood on disk counts as activity: nothing is asked meanwhile.
            // So does a pause the player asked for: the sources are not to blame.
            if (status.fetched != fetched || status.verifying || outside_.paused()) {
                fetched = status.fetched;
                lastData = outside_.now();
            }
            // A refused web seed that is asked again within the bound gets its chance: the
            // step waits until kRetryGrace after that retry. Retries due later (a long
            // Retry-After) are no reason to wait longer, and the wait never reaches past
            // the bound and one grace from the last data, whatever the server says.
            auto quietSince = lastData;
            if (status.webSeedRetry && *status.webSeedRetry <= lastData + kNoDataBound)
                quietSince = std::max(lastData, *status.webSeedRetry + kRetryGrace - kNoDataBound);
            if (sourcesGaveOut(torrent, status, quietSince)) {
                torrent.halt();  // else it would go on asking them in the background
                return Download::failed;
            }
            if (status.failed) {
                ui_.writeLog("torrent stopped with an error");
                ui_.writeLog(status.reason);
                explainDiskSpace(status);
                return Download::failed;
            }
            // A write that failed (a full disk, above all) puts the torrent in upload
            // mode: it asks for nothing more and would wait here for ever. The engine has
            // logged the library's reason.
            if (status.writesStopped) {
                ui_.writeLog("torrent stopped writing its data");
                explainDiskSpace(status);
                return Download::failed;
            }
        }
        return Download::complete;
    }

    // Whether the step's sources have failed it for good; the log line says how.
    bool sourcesGaveOut(transfer::StepTorrent& torrent, const transfer::TorrentProgress& status,
                        std::chrono::steady_clock::time_point lastData) {
        if (status.worstPieceFailures >= kPieceFailuresAllowed) {
            ui_.writeLog("damaged data from the update server " + servers(torrent) +
                         " : one piece failed its check " +
                         std::to_string(status.worstPieceFailures) + " times");
            return true;
        }
        if (status.wanted > 0 && status.fetched > fetchBound(status.wanted)) {
            ui_.writeLog("damaged data from the update server " + servers(torrent) + " : " +
                         std::to_string(status.fetched) + " bytes fetched for " +
                         std::to_string(status.wanted) + " wanted");
            return true;
        }
        if (outside_.now() - lastData >= kNoDataBound) {
            const std::string quiet = "no data for " + std::to_string(kNoDataBound.count()) + " s";
            if (torrent.webSeeds().empty()) {
                ui_.writeLog("the step's download stalled : " + quiet + " from any source");
            } else {
                ui_.writeLog("cannot reach the update server " + servers(torrent) + " : " +
                             (status.webSeedError.empty() ? quiet : status.webSeedError));
            }
            return true;
        }
        return false;
    }

    // The step's web seeds by host, for the log.
    static std::string servers(transfer::StepTorrent& torrent) {
        std::string names;
        for (const std::string& seed : torrent.webSeeds()) {
            const std::string server = serverOf(seed);
            if (names.find(server) != std::string::npos) continue;
            if (!names.empty()) names += ", ";
            names += server;
        }
        return names.empty() ? "(no web seed)" : names;
    }

    // The library's reason for a write that failed on a full disk need not name the
    // disk; say so plainly.
    void explainDiskSpace(const transfer::TorrentProgress& status) {
        const std::wstring directory = common::absolutePath(kUpdateDirectory);
        const auto free = outside_.freeDiskSpace(directory);
        const std::int64_t missing = status.wanted - status.wantedDone;
        if (free && missing > 0 && *free < static_cast<std::uint64_t>(missing)) {
            logDiskSpace(directory, *free, static_cast<std::uint64_t>(missing));
        } else if (!free && status.diskFull) {
            ui_.writeLog(common::notEnoughDiskSpace(directory));
        }
    }

    void logDiskSpace(const std::wstring& directory, std::uint64_t free, std::uint64_t needed) {
        ui_.writeLog(common::notEnoughDiskSpace(directory, free, needed));
    }

    // Whether any of the torrent's files already stands in the save directory: a run
    // that was cut short leaves what it downloaded, which need not be fetched again.
    static bool anyFileThere(const transfer::TorrentContents& contents) {
        for (const std::string& path : contents.paths) {
            if (common::fileExists(common::toWide(path))) return true;
        }
        return false;
    }

    // With part of the step on disk already, what is left to fetch is known only once
    // the library has checked that part: the torrent is held before it transfers
    // anything, and goes on (complete) only when the rest fits.
    Download roomForTheRest(transfer::StepTorrent& torrent, const std::wstring& directory) {
        torrent.checkThenHold();
        transfer::TorrentProgress status = torrent.progress();
        while (status.checking) {
            torrent.awaitChange(50ms);
            if (!outside_.running()) return Download::stopped;
            status = torrent.progress();
            if (status.failed) {
                ui_.writeLog("torrent stopped with an error");
                ui_.writeLog(status.reason);
                return Download::failed;
            }
        }
        const std::int64_t missing = status.wanted - status.wantedDone;
        const auto free = outside_.freeDiskSpace(directory);
        if (free && missing > 0 && *free < static_cast<std::uint64_t>(missing)) {
            logDiskSpace(directory, *free, static_cast<std::uint64_t>(missing));
            return Download::failed;  // held where it is: it would only fill the disk
        }
        torrent.resume();
        return Download::complete;
    }

    const config::release::Statement* statement() const { return outside_.statement(); }

    // A step the publisher's statement does not name is not one of its release.
    bool stepIsStated(const config::UpdateEntry& entry) {
        if (!statement() || statement()->step(common::toNarrow(entry.fileurl))) return true;
        ui_.writeLogW(L"update step refused : the release statement names no archive " +
                      entry.fileurl);
        return false;
    }

    // The torrent decides what is downloaded: one that would bring more (or less) than
    // the stated archive, or other files beside it, is refused before a byte is fetched.
    bool torrentAsStated(const config::UpdateEntry& entry,
                         const transfer::TorrentContents& contents,
                         const std::wstring& archivePath) {
        if (!statement()) return true;
        const config::release::StatedStep* step =
            statement()->step(common::toNarrow(entry.fileurl));
        if (!step || contents.size != step->file.size) {
            ui_.writeLog("update step refused : its torrent holds " +
                         std::to_string(contents.size) + " bytes, the release statement states " +
                         std::to_string(step ? step->file.size : 0));
            return false;
        }
        if (contents.paths.size() != 1 || contents.paths.front() != common::toNarrow(archivePath)) {
            ui_.writeLog("update step refused : its torrent holds other files than the archive");
            return false;
        }
        return true;
    }

    bool archiveIsStated(const config::UpdateEntry& entry, const ArchiveHash& hash) {
        std::string problem;
        if (!statement() || archiveAsStated(*statement(), entry.fileurl, hash.digests, problem))
            return true;
        ui_.writeLog("archive refused before extracting : " + problem);
        return false;
    }

    // The failure code of the archive's check, or null when its hash (taken during the
    // pause) matches its check value. The causes are tested in their fixed order.
    const wchar_t* verifyArchive(const config::UpdateEntry& entry, const std::wstring& archivePath,
                                 const ArchiveHash& hash) {
        std::string decoded;
        if (!decodeBase64(common::toNarrow(entry.validation), decoded)) {
            ui_.writeLog("check value is not valid Base64");
            return ui_contract::kCodeNotBase64;
        }
        std::string expected;
        if (!decryptCheckValue(decoded, expected)) {
            ui_.writeLog("check value cannot be decrypted with the check key");
            return ui_contract::kCodeNotDecryptable;
        }
        const std::string& actual = hash.hex;
        if (!hash.read) {
            ui_.writeLogW(L"archive cannot be read for its hash : " + archivePath);
            return ui_contract::kCodeNotHashable;
        }
        if (actual != expected) {
            ui_.writeLog("archive hash differs from the check value : " + actual + "," + expected);
            return ui_contract::kCodeHashMismatch;
        }
        ui_.writeLog("file hash : " + actual + "," + expected);
        return nullptr;
    }

    StepResult fail(const wchar_t* code) {
        ui_.setStatus(std::wstring(ui_contract::kUpdateError) + code);
        return StepResult::failed;
    }

    ui_bridge::InterfaceHandler& ui_;
    UpdateStepOutside& outside_;
    int step_;
    int stepCount_;
};

}  // namespace

bool runUpdateSteps(ui_bridge::InterfaceHandler& ui, const std::list<config::UpdateEntry>& entries,
                    int latestVersion, UpdateStepOutside& outside) {
    const int recorded = outside.recordedVersion().value_or(0);
    int installed = recorded != 0 ? recorded : outside.legacyVersion();
    if (recorded != 0 && !entries.empty() && installed < entries.front().version &&
        ui.checkState(ui_contract::kCheckBeforeUpdate) != 0) {
        ui.showMessage(ui_contract::kMessageUpdateRefused);
        return false;
    }

    const bool anyToApply = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.version > installed;
    });
    if (anyToApply && !outside.fetchDroppedFiles()) {
        ui.setStatus(ui_contract::kUpdateError);
        return false;
    }

    int stepCount = static_cast<int>(entries.size());
    int step = 0;
    for (const config::UpdateEntry& entry : entries) {
        if (installed >= entry.version) {
            // An archive a launcher that was killed while sharing it left behind: only
            // its space is lost.
            if (const auto archive = stepFileName(entry.fileurl))
                common::removeQuietly(common::absolutePath(kUpdateDirectory + (L"/" + *archive)));
            --stepCount;
            continue;
        }
        ++step;
        const StepResult result = StepRunner(ui, outside, step, stepCount).apply(entry, installed);
        if (result == StepResult::failed || result == StepResult::stopped) return false;
        if (result == StepResult::torrentMissing) break;
    }

    if (stepCount != 0)
        ui.setProgressText(std::to_wstring(step) + L" / " + std::to_wstring(stepCount));
    if (installed != 0 && installed >= latestVersion) {
        ui.setItemProgress(1, 1);
        ui.setTotalProgress(1, 1);
        ui.setActionsEnabled(1);
        ui.setStatus(ui_contract::kUpdateComplete);
        return true;
    }
    if (entries.empty()) {
        ui.writeLog("the update list holds no step");
    } else {
        ui.writeLog("installed version " + std::to_string(installed) +
                    " has not reached the latest version " + std::to_string(latestVersion));
    }
    ui.setStatus(ui_contract::kUpdateError);
    return false;
}

}  // namespace logic
