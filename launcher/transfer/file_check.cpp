#include "launcher/transfer/file_check.h"

#include <thread>
#include <vector>

#include "launcher/common/strings.h"
#include "launcher/transfer/file_examiner.h"
#include "launcher/transfer/file_list.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/files.h"
#include "platform/read_file.h"

namespace {

using namespace file_check;

constexpr wchar_t kListNotUnpacked[] = L"file list could not be unpacked";

std::vector<std::uint8_t> readWhole(const std::wstring& path) {
    platform::OpenOutcome outcome{};
    platform::ReadFile file = platform::ReadFile::open(path, outcome);
    std::vector<std::uint8_t> bytes;
    if (!file.isOpen()) return bytes;
    bytes.resize(file.size());
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const std::int64_t got = file.read(bytes.data() + filled, bytes.size() - filled);
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

const wchar_t* messageFor(Verdict verdict) {
    switch (verdict) {
        case Verdict::notFound:
            return kNotFound;
        case Verdict::otherError:
            return kOtherError;
        case Verdict::invalidSize:
            return kInvalidSize;
        case Verdict::crcError:
            return kCrcError;
        default:
            return nullptr;
    }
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
        const FileList files = readList();
        total_ = static_cast<std::int64_t>(files.size());
        if (c_.running()) examine(files);
        repair(files);
        ui_.writeLogW(kTotalCount + std::to_wstring(badFiles_.size()));
        ui_.setStatus(ui_contract::kUpdateComplete);
        finishProgress();
    }

private:
    std::wstring local(const std::wstring& relative) const {
        return c_.installDirectory + L"/" + relative;
    }

    FileList readList() {
        file_list::Reading reading;
        if (unpackFile(local(kPackedList), local(kUnpackedList), c_.mask)) {
            std::this_thread::sleep_for(c_.listPause);
            const std::vector<std::uint8_t> unpacked = readWhole(local(kUnpackedList));
            // Even an empty list holds its terminator: nothing at all means junk.
            if (unpacked.empty()) ui_.writeLogW(kListNotUnpacked);
            reading = file_list::read(unpacked, c_.running);
        } else {
            ui_.writeLogW(kListNotUnpacked);
        }
        platform::removeFile(local(kPackedList));
        platform::removeFile(local(kUnpackedList));
        for (const std::wstring& entry : reading.badEntries) ui_.writeLogW(kBadEntry + entry);
        return std::move(reading.files);
    }

    void examine(const FileList& files) {
        std::vector<ExamineItem> items;
        items.reserve(files.size());
        for (const auto& [path, record] : files) items.push_back({&path, record});
        const unsigned workers = c_.workers != 0 ? c_.workers : defaultExamineWorkers();
        examineAll(
            items, c_.installDirectory, workers, c_.running,
            [this](const std::wstring& path, Verdict verdict) {
                if (const wchar_t* message = messageFor(verdict)) {
                    ui_.writeLogW(message + path);
                    badFiles_.push_back(path);
                }
                ++checked_;
                ui_.setProgressText(std::to_wstring(checked_) + L" / " + std::to_wstring(total_));
                ui_.setItemProgress(checked_, total_);
                ui_.setTotalProgress(checked_, total_ + badCount());
            });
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
            ui_.writeLogW((ok ? kRepaired : kRepairFailed) + path);
            ui_.setItemProgress(0, badCount());
            ui_.setTotalProgress(checked_, total_ + badCount());
        }
    }

    void finishProgress() {
        ui_.setItemProgress(1, 1);
        ui_.setTotalProgress(1, 1);
        ui_.setActionsEnabled(1);
    }

    std::int64_t badCount() const { return static_cast<std::int64_t>(badFiles_.size()); }

    const FileCheckContext& c_;
    InterfaceHandler& ui_;
    std::vector<std::wstring> badFiles_;
    std::int64_t total_ = 0;
    std::int64_t checked_ = 0;
};

}  // namespace

void fileCheckProc(const FileCheckContext& context) {
    Check(context).run();
}
