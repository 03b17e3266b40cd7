#include "launcher/transfer/file_check.h"

#include <optional>
#include <thread>
#include <vector>

#include "launcher/common/disk_space_text.h"
#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "launcher/transfer/capped_log.h"
#include "launcher/transfer/file_examiner.h"
#include "launcher/transfer/file_list.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/files.h"

namespace transfer {

namespace {

using namespace file_check;

constexpr wchar_t kListNotUnpacked[] = L"file list could not be unpacked : ";
constexpr wchar_t kListNotRead[] = L"file list could not be read : ";

constexpr LogCause kNotFoundCause{kNotFound, L"files not found"};
constexpr LogCause kOtherErrorCause{kOtherError, L"files with other errors"};
constexpr LogCause kInvalidSizeCause{kInvalidSize, L"files of invalid size"};
constexpr LogCause kCrcErrorCause{kCrcError, L"files with crc errors"};
constexpr LogCause kBadEntryCause{kBadEntry, L"bad entries"};
constexpr LogCause kRepairedCause{kRepaired, L"files updated"};
constexpr LogCause kRepairFailedCause{kRepairFailed, L"files not updated"};

const LogCause* causeFor(Verdict verdict) {
    switch (verdict) {
        case Verdict::notFound:
            return &kNotFoundCause;
        case Verdict::otherError:
            return &kOtherErrorCause;
        case Verdict::invalidSize:
            return &kInvalidSizeCause;
        case Verdict::crcError:
            return &kCrcErrorCause;
        default:
            return nullptr;
    }
}

// Why the unpacked list at `path` does not fit on its disk, in the words used
// for every full disk.
std::wstring notEnoughSpace(const std::wstring& path, std::optional<std::uint64_t> free,
                            std::uint64_t needed) {
    const auto known = needed != 0 ? std::optional(needed) : std::nullopt;
    return common::toWide(common::notEnoughDiskSpace(path, free, known));
}

class Check {
public:
    explicit Check(const FileCheckContext& context) : c_(context), ui_(context.ui) {}

    void run() {
        ui_.setItemProgress(0, 1);
        ui_.setTotalProgress(0, 1);
        ui_.setActionsEnabled(0);
        ui_.setStatus(ui_contract::kFileCheckStart);
        if (c_.installDirectory.empty()) {
            // Every listed path would otherwise be looked for below "/".
            ui_.writeLog("file check: the installation directory cannot be used");
            ui_.setStatus(ui_contract::kUpdateError);
            finishProgress();
            return;
        }
        if (!c_.downloadFromPair(c_.listAddresses(kListName), local(kPackedList),
                                 transfer::kFileListLimit)) {
            ui_.writeLogW(L"file list could not be downloaded");
            ui_.setStatus(ui_contract::kUpdateError);
            finishProgress();
            return;
        }
        if (c_.acceptList && !c_.acceptList(local(kPackedList))) {
            common::removeQuietly(local(kPackedList));  // refused; downloaded over next time
            ui_.setStatus(ui_contract::kUpdateError);
            finishProgress();
            return;
        }
        const std::optional<FileList> files = readList();
        if (!files) {
            // A list that cannot be used examined nothing: saying "complete" would pass
            // off a damaged installation as a good one.
            ui_.setStatus(ui_contract::kUpdateError);
            finishProgress();
            return;
        }
        total_ = static_cast<std::int64_t>(files->size());
        if (c_.running()) examine(*files);
        repair(*files);
        ui_.writeLogW(kTotalCount + std::to_wstring(badFiles_.size()));
        ui_.setStatus(ui_contract::kUpdateComplete);
        finishProgress();
    }

private:
    std::wstring local(const std::wstring& relative) const {
        return c_.installDirectory + L"/" + relative;
    }

    // The server's list, or nothing when it cannot be used (the log says why). At
    // shutdown the list is left unread and empty.
    [[nodiscard]] std::optional<FileList> readList() {
        const std::wstring unpackedPath = local(kUnpackedList);
        const UnpackResult unpacked =
            unpackFile(local(kPackedList), unpackedPath, c_.mask, c_.running);
        file_list::Reading reading;
        if (unpacked.status == UnpackStatus::complete) {
            std::this_thread::sleep_for(c_.listPause);
            reading = file_list::readFile(unpackedPath, c_.running);
        }
        // Each check downloads and unpacks the list anew, over what an earlier one left.
        common::removeQuietly(local(kPackedList));
        common::removeQuietly(unpackedPath);
        if (const std::wstring problem = listProblem(unpacked, reading); !problem.empty()) {
            ui_.writeLogW(problem);
            return std::nullopt;
        }
        for (const std::wstring& entry : reading.badEntries) log_.write(kBadEntryCause, entry);
        log_.leaveOut(kBadEntryCause, reading.badEntryCount - reading.badEntries.size());
        log_.summarise();
        return std::move(reading.files);
    }

    // Empty when the list was read whole or the check was stopped meanwhile. Asked
    // after the list files were removed, so the free space counts without them.
    std::wstring listProblem(const UnpackResult& unpacked, const file_list::Reading& reading) {
        const std::wstring unpackedPath = local(kUnpackedList);
        switch (unpacked.status) {
            case UnpackStatus::complete:
                break;
            case UnpackStatus::stopped:
                return {};
            case UnpackStatus::noSource:
                return kListNotUnpacked + local(kPackedList) + L" cannot be opened";
            case UnpackStatus::notDeflate:
                return kListNotUnpacked + std::wstring(L"not a packed file list");
            case UnpackStatus::cutShort:
                return kListNotUnpacked + std::wstring(L"the packed list is cut short");
            case UnpackStatus::tooLarge:
                return kListNotUnpacked + std::wstring(L"it unpacks to more than ") +
                       groupedDigits(kMaxUnpackedList) + L" bytes";
            case UnpackStatus::noTarget:
            case UnpackStatus::writeFailed:
                if (unpacked.diskFull)
                    return notEnoughSpace(unpackedPath, platform::freeDiskSpace(local(L"launcher")),
                                          unpacked.unpackedBytes);
                return L"file list could not be written : " + unpackedPath + L" (" +
                       common::toWide(unpacked.reason) + L")";
        }
        switch (reading.end) {
            case file_list::End::terminator:
            case file_list::End::stopped:
                return {};
            case file_list::End::cutShort:
                return kListNotRead + std::wstring(L"it ends before its end marker");
            case file_list::End::readError:
                return kListNotRead + unpackedPath;
        }
        return {};
    }

    void examine(const FileList& files) {
        std::vector<ExamineItem> items;
        items.reserve(files.size());
        for (const auto& [path, record] : files) items.push_back({&path, record});
        const unsigned workers = c_.workers != 0 ? c_.workers : defaultExamineWorkers();
        examineAll(
            items, c_.installDirectory, workers, c_.running,
            [this](const std::wstring& path, Verdict verdict) {
                if (const LogCause* cause = causeFor(verdict)) {
                    log_.write(*cause, path);
                    badFiles_.push_back(path);
                }
                ++checked_;
                ui_.setProgressText(std::to_wstring(checked_) + L" / " + std::to_wstring(total_));
                ui_.setItemProgress(checked_, total_);
                ui_.setTotalProgress(checked_, total_ + badCount());
            });
        log_.summarise();
    }

    // Files found bad are fetched one by one, each no larger than its listed size
    // allows; a download replaces the file only once it arrived whole, so a failed
    // repair of a file in use (the launcher's own libraries and settings among them)
    // leaves it as it was. At shutdown no further download starts: the exit would
    // otherwise wait for all of them, and the next check finds the files still bad.
    void repair(const FileList& files) {
        for (const std::wstring& path : badFiles_) {
            if (!c_.running()) break;
            const auto limit = transfer::SizeLimit::listedSize(files.at(path).size);
            const bool ok = c_.downloadFile(c_.repairAddress(path), local(path), limit);
            log_.write(ok ? kRepairedCause : kRepairFailedCause, path);
            ui_.setItemProgress(0, badCount());
            ui_.setTotalProgress(checked_, total_ + badCount());
        }
        log_.summarise();
    }

    void finishProgress() {
        ui_.setItemProgress(1, 1);
        ui_.setTotalProgress(1, 1);
        ui_.setActionsEnabled(1);
    }

    std::int64_t badCount() const { return static_cast<std::int64_t>(badFiles_.size()); }

    const FileCheckContext& c_;
    ui_bridge::InterfaceHandler& ui_;
    CappedLog log_{ui_};
    std::vector<std::wstring> badFiles_;
    std::int64_t total_ = 0;
    std::int64_t checked_ = 0;
};

}  // namespace

void fileCheckProc(const FileCheckContext& context) {
    Check(context).run();
}

}  // namespace transfer
