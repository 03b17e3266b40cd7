#include <chrono>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "contracts/archive_contract.h"
#include "launcher/common/disk_space_text.h"
#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "launcher/config/override_file.h"
#include "launcher/logic/archive_library.h"
#include "launcher/logic/check_value.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/release_check.h"
#include "launcher/logic/update_paths.h"
#include "launcher/logic/update_tasks.h"
#include "launcher/logic/version_file.h"
#include "launcher/transfer/request_address.h"
#include "launcher/transfer/torrent_thread.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/crash_signals.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace {

namespace lt = libtorrent;
using namespace std::chrono_literals;

constexpr wchar_t kUpdateDirectory[] = L"launcher/update";
constexpr wchar_t kInternalFile[] = L"data/internal.txt";
constexpr wchar_t kVersionFile[] = L"launcher/version.cfg";

// How one step ended.
enum class StepResult {
    applied,         // extracted and recorded
    torrentMissing,  // the .torrent could not be fetched: the run goes to its end block
    failed,          // reported with a status word; the task fails
    stopped,         // the launcher is shutting down; nothing reported
};

// Replaces the torrent's web seeds by the local override of data/internal.txt, if set.
void applyWebSeedOverride(lt::torrent_handle& torrent, const UpdateEntry& entry) {
    const std::wstring internal = common::absolutePath(kInternalFile);
    if (!common::fileExists(internal)) return;
    const std::wstring base =
        platform::readProfileString(internal, L"DOWNLOADPATH", L"DOWNLOAD", L"", 255);
    if (base.empty()) return;
    for (const std::string& seed : torrent.url_seeds()) torrent.remove_url_seed(seed);
    torrent.add_url_seed(transfer::requestAddress(base + L"/" + entry.fileurl));
}

class StepRunner {
public:
    StepRunner(launcherLogicThread& logic, int step, int stepCount)
        : logic_(logic), ui_(logic.ui()), step_(step), stepCount_(stepCount) {}

    StepResult apply(const UpdateEntry& entry, int& installed) {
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
        if (!logic_.downloadFromPair(downloadUrls(entry.torrenturl), torrentPath,
                                     transfer::kTorrentLimit)) {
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
        if (result == StepResult::applied) (void)platform::removeFile(torrentPath);
        return result;
    }

private:
    StepResult downloadAndInstall(const UpdateEntry& entry, const std::wstring& torrentPath,
                                  const std::wstring& directory, const std::wstring& archivePath,
                                  int& installed) {
        // Room for the whole torrent is the common case: it is added and starts at once.
        const auto info = readTorrent(torrentPath);
        if (info && !torrentAsStated(entry, *info, archivePath)) return fail(L"");
        const std::optional<std::uint64_t> free = platform::freeDiskSpace(directory);
        const auto size = info ? static_cast<std::uint64_t>(info->total_size()) : 0;
        const bool roomForAll = !info || !free || *free >= size;
        if (!roomForAll && !anyFileThere(*info, directory)) {
            logDiskSpace(directory, *free, size);
            return fail(L"");
        }
        // Held until its web seeds are set: the torrent starts at once once resumed, and
        // must not ask a web seed that the override is about to take away.
        lt::torrent_handle torrent =
            logic_.engine() ? logic_.engine()->addTorrent(common::toNarrow(torrentPath),
                                                          common::toNarrow(directory),
                                                          torrentThread::Start::held)
                            : lt::torrent_handle();
        if (!torrent.is_valid()) {
            ui_.writeLogW(L"torrent could not be added : " + torrentPath);
            return fail(L"");
        }
        applyWebSeedOverride(torrent, entry);
        if (roomForAll) {
            torrentThread::startHeld(torrent);
        } else if (const auto ended = unlessComplete(roomForTheRest(torrent, directory))) {
            return *ended;
        }
        if (const auto ended = unlessComplete(waitForDownload(torrent))) return *ended;

        const ArchiveHash hash = hashDuringPause(archivePath, statement() != nullptr);
        const ArchiveExtractFunction extract = logic_.archive().extractFunction();
        ui_.setStatus(ui_contract::kArrangement);
        if (!archiveIsStated(entry, hash)) {
            (void)platform::removeFile(archivePath);  // refused: the next run fetches it anew
            return fail(L"");
        }
        if (const wchar_t* code = verifyArchive(entry, archivePath, hash)) {
            (void)platform::removeFile(archivePath);  // else the next run checks it again
            return fail(code);
        }
        if (!extract) {  // no archive library: the step cannot be applied
            ui_.writeLog(logic_.archive().loaded() ? "archive library has no ExtractEx export"
                                                   : "archive library could not be loaded");
            return fail(L"");
        }

        ui_.writeLog("extract start");
        ui_.setStatus(ui_contract::kExtracting);
        ExtractProgressContext context{&ui_, step_, stepCount_};
        const std::string archive = common::toNarrow(archivePath);
        const std::string destination = common::toNarrow(common::currentDirectory());
        ExtractParams params{
            sizeof(ExtractParams), &context, archive.c_str(), destination.c_str(), "*.*", 0, 0};
        const std::optional<int> recordedBefore = readVersionFile();
        const bool extracted = extract(&params) != 0;
        if (!logic_.running()) {  // cut short: repeated next run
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
        (void)platform::removeFile(archivePath);  // applied and recorded: only space is lost
        installed = entry.version;
        return StepResult::applied;
    }

    [[nodiscard]] bool recordVersion(int version) {
        platform::WriteFailure failure;
        if (writeVersionFile(version, &failure)) return true;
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
        if (readVersionFile() == recordedBefore) return;
        ui_.writeLog("the step changed launcher/version.cfg; version " +
                     std::to_string(installedBefore) + " is recorded again");
        // A failure is logged there; the step ends failed or stopped either way.
        (void)recordVersion(installedBefore);
    }

    enum class Download { complete, stopped, failed };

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
    Download waitForDownload(const lt::torrent_handle& torrent) {
        lt::torrent_status status = torrent.status(lt::status_flags_t::all());
        while (!(status.is_seeding && status.is_finished)) {
            std::this_thread::sleep_for(50ms);
            status = torrent.status(lt::status_flags_t::all());
            const auto progress =
                downloadProgress(status.total_done, status.total_wanted, step_, stepCount_);
            ui_.setTotalProgress(progress.done, progress.total);
            if (!logic_.running()) return Download::stopped;
            if (status.errc) {
                ui_.writeLog("torrent stopped with an error");
                ui_.writeLog(status.errc.message());
                explainDiskSpace(status);
                return Download::failed;
            }
            // A write that failed (a full disk, above all) puts the torrent in upload
            // mode: it asks for nothing more and would wait here for ever. The engine has
            // logged the library's reason.
            if (status.flags & lt::torrent_flags::upload_mode) {
                ui_.writeLog("torrent stopped writing its data");
                explainDiskSpace(status);
                return Download::failed;
            }
        }
        return Download::complete;
    }

    // The library's reason for a write that failed on a full disk need not name the
    // disk; say so plainly.
    void explainDiskSpace(const lt::torrent_status& status) {
        const std::wstring directory = common::absolutePath(kUpdateDirectory);
        const auto free = platform::freeDiskSpace(directory);
        const std::int64_t missing = status.total_wanted - status.total_wanted_done;
        if (free && missing > 0 && *free < static_cast<std::uint64_t>(missing)) {
            logDiskSpace(directory, *free, static_cast<std::uint64_t>(missing));
        } else if (!free && status.errc == std::errc::no_space_on_device) {
            ui_.writeLog(common::notEnoughDiskSpace(directory));
        }
    }

    void logDiskSpace(const std::wstring& directory, std::uint64_t free, std::uint64_t needed) {
        ui_.writeLog(common::notEnoughDiskSpace(directory, free, needed));
    }

    // The torrent as the engine will read it; nothing when it cannot be read (adding it
    // then says why).
    static std::shared_ptr<const lt::torrent_info> readTorrent(const std::wstring& torrentPath) {
        try {
            lt::error_code error;
            auto info = std::make_shared<lt::torrent_info>(common::toNarrow(torrentPath), error);
            if (!error) return info;
        } catch (const std::exception&) {
        }
        return nullptr;
    }

    // Whether any of the torrent's files already stands in the save directory: a run
    // that was cut short leaves what it downloaded, which need not be fetched again.
    static bool anyFileThere(const lt::torrent_info& info, const std::wstring& directory) {
        const lt::file_storage& files = info.files();
        for (const lt::file_index_t file : files.file_range()) {
            const std::string path = files.file_path(file, common::toNarrow(directory));
            if (common::fileExists(common::toWide(path))) return true;
        }
        return false;
    }

    // With part of the step on disk already, what is left to fetch is known only once
    // the library has checked that part: the torrent is held before it transfers
    // anything, and goes on (complete) only when the rest fits.
    Download roomForTheRest(lt::torrent_handle& torrent, const std::wstring& directory) {
        torrent.set_flags(lt::torrent_flags::stop_when_ready);
        torrent.resume();
        lt::torrent_status status = torrent.status();
        while (status.flags & lt::torrent_flags::stop_when_ready) {
            std::this_thread::sleep_for(50ms);
            if (!logic_.running()) return Download::stopped;
            status = torrent.status();
            if (status.errc) {
                ui_.writeLog("torrent stopped with an error");
                ui_.writeLog(status.errc.message());
                return Download::failed;
            }
        }
        const std::int64_t missing = status.total_wanted - status.total_wanted_done;
        const auto free = platform::freeDiskSpace(directory);
        if (free && missing > 0 && *free < static_cast<std::uint64_t>(missing)) {
            logDiskSpace(directory, *free, static_cast<std::uint64_t>(missing));
            return Download::failed;  // held where it is: it would only fill the disk
        }
        torrent.resume();
        return Download::complete;
    }

    struct ArchiveHash {
        bool read = false;
        std::string hex;
        ArchiveDigests digests;  // with a release statement only
    };

    const release::Statement* statement() const {
        const auto& statement = logic_.releaseStatement();
        return statement ? &*statement : nullptr;
    }

    // A step the publisher's statement does not name is not one of its release.
    bool stepIsStated(const UpdateEntry& entry) {
        if (!statement() || statement()->step(common::toNarrow(entry.fileurl))) return true;
        ui_.writeLogW(L"update step refused : the release statement names no archive " +
                      entry.fileurl);
        return false;
    }

    // The torrent decides what is downloaded: one that would bring more (or less) than
    // the stated archive, or other files beside it, is refused before a byte is fetched.
    bool torrentAsStated(const UpdateEntry& entry, const lt::torrent_info& info,
                         const std::wstring& archivePath) {
        if (!statement()) return true;
        const release::StatedStep* step = statement()->step(common::toNarrow(entry.fileurl));
        const auto size = static_cast<std::uint64_t>(info.total_size());
        if (!step || size != step->file.size) {
            ui_.writeLog("update step refused : its torrent holds " + std::to_string(size) +
                         " bytes, the release statement states " +
                         std::to_string(step ? step->file.size : 0));
            return false;
        }
        const std::string directory = common::toNarrow(common::absolutePath(kUpdateDirectory));
        if (info.num_files() != 1 || info.files().file_path(lt::file_index_t{0}, directory) !=
                                         common::toNarrow(archivePath)) {
            ui_.writeLog("update step refused : its torrent holds other files than the archive");
            return false;
        }
        return true;
    }

    bool archiveIsStated(const UpdateEntry& entry, const ArchiveHash& hash) {
        std::string problem;
        if (!statement() || archiveAsStated(*statement(), entry.fileurl, hash.digests, problem))
            return true;
        ui_.writeLog("archive refused before extracting : " + problem);
        return false;
    }

    // The fixed pause between a download and its check. The archive's hash does not
    // depend on it, so it is taken on a thread of its own while the pause runs: the
    // pause then costs only itself, and the check after it finds the hash ready.
    static ArchiveHash hashDuringPause(const std::wstring& archivePath, bool withSha256) {
        ArchiveHash hash;
        const std::string path = common::toNarrow(archivePath);
        auto work = [&hash, &path, withSha256] {
            const platform::ThreadCrashStack crashStack;
            if (!withSha256) {
                hash.read = fileSha1Hex(path, hash.hex);
                return;
            }
            // SHA-1 for the check value, SHA-256 for the release statement, side by side.
            hash.digests = digestArchive(path);
            hash.read = hash.digests.read;
            hash.hex = hash.digests.sha1Hex;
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

    // The failure code of the archive's check, or null when its hash (taken during the
    // pause) matches its check value. The causes are tested in their fixed order.
    const wchar_t* verifyArchive(const UpdateEntry& entry, const std::wstring& archivePath,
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

    launcherLogicThread& logic_;
    InterfaceHandler& ui_;
    int step_;
    int stepCount_;
};

}  // namespace

bool updateGameData(launcherLogicThread& logic) {
    InterfaceHandler& ui = logic.ui();
    const auto& entries = logic.updateEntries();
    const int recorded = readVersionFile().value_or(0);
    int installed = recorded != 0 ? recorded : readLegacyVersion();
    if (recorded != 0 && !entries.empty() && installed < entries.front().version &&
        ui.checkState(ui_contract::kCheckBeforeUpdate) != 0) {
        ui.showMessage(ui_contract::kMessageUpdateRefused);
        return false;
    }

    int stepCount = static_cast<int>(entries.size());
    int step = 0;
    for (const UpdateEntry& entry : entries) {
        if (installed >= entry.version) {
            --stepCount;
            continue;
        }
        ++step;
        const StepResult result = StepRunner(logic, step, stepCount).apply(entry, installed);
        if (result == StepResult::failed || result == StepResult::stopped) return false;
        if (result == StepResult::torrentMissing) break;
    }

    if (stepCount != 0)
        ui.setProgressText(std::to_wstring(step) + L" / " + std::to_wstring(stepCount));
    if (installed != 0 && installed >= logic.latestVersion()) {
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
                    " has not reached the latest version " + std::to_string(logic.latestVersion()));
    }
    ui.setStatus(ui_contract::kUpdateError);
    return false;
}
