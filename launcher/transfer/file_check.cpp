#include "launcher/transfer/file_check.h"

#include <algorithm>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "launcher/common/disk_space_text.h"
#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "launcher/transfer/capped_log.h"
#include "launcher/transfer/count_caption.h"
#include "launcher/transfer/file_examiner.h"
#include "launcher/transfer/file_list.h"
#include "launcher/ui_bridge/controls_link.h"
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
constexpr LogCause kRepairRefusedCause{kRepairRefused, L"repairs refused"};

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
        finish();
    }

private:
    unsigned codePage() const {
        return c_.listCodePage != 0 ? c_.listCodePage : file_list::listCodePage();
    }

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
            reading = file_list::readFile(unpackedPath, c_.running, codePage());
        }
        // Each check downloads and unpacks the list anew, over what an earlier one left.
        common::removeQuietly(local(kPackedList));
        common::removeQuietly(unpackedPath);
        if (const std::wstring problem = listProblem(unpacked, reading); !problem.empty()) {
            ui_.writeLogW(problem);
            return std::nullopt;
        }
        undecodable_ = reading.undecodableCount;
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
            case file_list::End::unmarked:
            case file_list::End::stopped:
                return {};
            case file_list::End::cutShort:
                return kListNotRead + std::wstring(L"it ends inside an entry");
            case file_list::End::readError:
                return kListNotRead + unpackedPath;
        }
        return {};
    }

    void examine(const FileList& files) {
        const unsigned workers = c_.workers != 0 ? c_.workers : defaultExamineWorkers();
        CountCaption caption(total_);
        examineAll(std::span(files.begin(), files.end()), c_.installDirectory, workers, c_.running,
                   [&](std::wstring_view path, Verdict verdict) {
                       if (const LogCause* cause = causeFor(verdict)) {
                           badFiles_.emplace_back(path);
                           log_.write(*cause, badFiles_.back());
                       }
                       ++checked_;
                       caption.next();
                       ui_.setProgressText(caption.text());
                       ui_.setItemProgress(checked_, total_);
                       ui_.setTotalProgress(checked_, total_ + badCount());
                   });
        log_.summarise();
    }

    // Files found bad are fetched one by one, each no larger than its record allows; a
    // download replaces the file only once it arrived whole and is the file its records
    // describe, so a failed repair of a file in use (the launcher's own libraries and
    // settings among them) leaves it as it was, and so does an answer of someone else's
    // bytes. At shutdown no further download starts: the exit would otherwise wait for
    // all of them, and the next check finds the files still bad.
    void repair(const FileList& files) {
        std::optional<PublishedFiles> published;
        if (c_.publishedFiles && !badFiles_.empty()) published = c_.publishedFiles(badFiles_);
        const PublishedFiles* records = published ? &*published : nullptr;
        // The sizes the repairs will fetch, as their records state them: the player sees
        // the files and the bytes, not a bar that stands at nought for each file.
        ui_bridge::Activity activity{ui_bridge::Activity::Kind::repairing, 0,
                                     static_cast<std::uint64_t>(badFiles_.size()), 0, 0};
        for (const std::wstring& path : badFiles_)
            activity.bytesTotal += repairSize(path, files.at(path), records);
        if (!badFiles_.empty()) tell(activity);
        std::uint64_t bytesBefore = 0;
        for (const std::wstring& path : badFiles_) {
            if (!c_.running()) break;
            const FileInfoRecord& listed = files.at(path);
            const std::uint64_t size = repairSize(path, listed, records);
            repairOne(path, listed, records, [&](std::int64_t done, std::int64_t) {
                activity.bytesDone =
                    bytesBefore +
                    std::min<std::uint64_t>(
                        static_cast<std::uint64_t>(std::max<std::int64_t>(done, 0)), size);
                tell(activity);
            });
            bytesBefore += size;
            ++activity.filesDone;
            activity.bytesDone = bytesBefore;
            tell(activity);
            ui_.setItemProgress(0, badCount());
            ui_.setTotalProgress(checked_, total_ + badCount());
        }
        log_.summarise();
    }

    static std::uint64_t repairSize(const std::wstring& path, const FileInfoRecord& listed,
                                    const PublishedFiles* published) {
        if (published) {
            const auto found = published->find(path);
            return found == published->end() ? 0 : found->second.size;
        }
        return listed.size;
    }

    void tell(const ui_bridge::Activity& activity) const {
        if (c_.showActivity) c_.showActivity(activity);
    }

    void repairOne(const std::wstring& path, const FileInfoRecord& listed,
                   const PublishedFiles* published, const DownloadProgress& progress) {
        const PublishedFile* record = nullptr;
        if (c_.publishedFiles) {
            // Signed releases: nothing the publisher did not describe is fetched.
            if (!published) return refuse(path, "the publisher's manifest cannot be used");
            const auto found = published->find(path);
            if (found == published->end())
                return refuse(path, "the publisher's manifest does not list it");
            record = &found->second;
        }
        std::string why;
        const BeforePlacing check = [&](const std::wstring& partial) {
            if (!repairMatches(partial, listed, record, why)) return false;
            if (record && !platform::setPermissionBits(partial, record->mode)) {
                why = "its permissions cannot be set";
                return false;
            }
            return true;
        };
        const auto limit =
            record ? SizeLimit::atMost(record->size) : SizeLimit::listedSize(listed.size);
        if (c_.downloadFile(c_.repairAddress(path), local(path), limit, check, progress)) {
            log_.write(kRepairedCause, path);
        } else if (!why.empty()) {
            refuse(path, why);
        } else {
            ++failed_;
            log_.write(kRepairFailedCause, path);
        }
    }

    void refuse(const std::wstring& path, const std::string& why) {
        ++refused_;
        log_.write(kRepairRefusedCause, path + L" : " + common::toWide(why));
    }

    // The end of a check that repaired: a repair that was refused leaves a bad file that
    // the player must hear about, not a "complete"; so does a file the list names in
    // text that cannot be read, which was never examined.
    void finish() {
        ui_.writeLogW(kTotalCount + std::to_wstring(badFiles_.size()));
        if (undecodable_ != 0)
            ui_.writeLogW(std::to_wstring(undecodable_) +
                          L" files of the file list were not checked: their names are not "
                          L"text of code page " +
                          std::to_wstring(codePage()) + L". Tell the game's support.");
        if (refused_ != 0) {
            ui_.writeLogW(std::to_wstring(refused_) +
                          L" damaged files were not repaired: the server did not offer the "
                          L"publisher's copies, so the installed files were kept as they were. "
                          L"Check the files again later; if it keeps happening, tell the "
                          L"game's support.");
        }
        if (failed_ != 0) {
            ui_.writeLogW(std::to_wstring(failed_) +
                          L" damaged files could not be downloaded again, so they are still "
                          L"damaged. Check the files again later; if it keeps happening, tell "
                          L"the game's support.");
        }
        // Files still damaged are not a complete check, whatever kept them so.
        ui_.setStatus(refused_ != 0 || failed_ != 0 || undecodable_ != 0
                          ? ui_contract::kUpdateError
                          : ui_contract::kUpdateComplete);
        finishProgress();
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
    std::uint64_t refused_ = 0;
    std::uint64_t failed_ = 0;       // repairs whose download failed
    std::uint64_t undecodable_ = 0;  // entries whose names are no text of the list's code page
};

}  // namespace

void fileCheckProc(const FileCheckContext& context) {
    Check(context).run();
}

}  // namespace transfer
