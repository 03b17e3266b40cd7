#include "archive/zip_extraction.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "archive/destination.h"
#include "archive/entry_plan.h"
#include "archive/entry_schedule.h"
#include "archive/progress_meter.h"
#include "archive/raw_entry.h"
#include "archive/stored_modes.h"
#include "archive/survey.h"
#include "archive/system_failure.h"
#include "archive/thread_setup.h"
#include "archive/zip_directory.h"
#include "archive/zip_reader.h"
#include "contracts/archive_contract.h"
#include "platform/held_file.h"

namespace unpack {

namespace {

bool isCancelled(const ExtractRequest& request) {
    return request.cancel && request.cancel->load(std::memory_order_relaxed);
}

std::string unreadableLine(const ExtractRequest& request, const std::string& reason) {
    return std::string("archive cannot be read : ") + request.archivePath + " : " + reason;
}

// The host's two callbacks, reached from one thread at a time whichever thread is
// placing files, so that progress values arrive rising and log lines whole.
class HostReports {
public:
    explicit HostReports(const ExtractRequest& request)
        : request_(request), meter_(request.progress) {}

    void setTotal(std::int64_t bytes) { meter_.setTotal(bytes); }
    void add(std::int64_t bytes) {
        std::lock_guard lock(mutex_);
        meter_.add(bytes);
    }
    void finish() {
        std::lock_guard lock(mutex_);
        meter_.finish();
    }
    void log(ArchiveLogReason reason, const std::string& line) {
        if (request_.log) {
            std::lock_guard lock(mutex_);
            request_.log(reason, line);
        }
    }

private:
    const ExtractRequest& request_;
    std::mutex mutex_;
    ProgressMeter meter_;
};

// Refuses the whole extraction when the destination cannot hold what it needs: the
// blocks its files take, and the names they need where the file system counts them.
bool roomEnough(HostReports& host, const Destination& destination,
                const std::optional<Destination::Room>& room, std::int64_t needed,
                std::int64_t names) {
    if (!room) {
        return true;  // a file system that cannot say is left to the writes
    }
    if (room->bytes < static_cast<std::uint64_t>(needed)) {
        host.log(kArchiveLogNoDiskSpace,
                 notEnoughDiskSpaceLine(destination.path(), room->bytes,
                                        static_cast<std::uint64_t>(needed)));
        return false;
    }
    if (room->files && *room->files < static_cast<std::uint64_t>(names)) {
        host.log(kArchiveLogNoDiskSpace, notEnoughDiskSpaceLine(destination.path()));
        return false;
    }
    return true;
}

// What was placed may not be on the disk: the step must not count as done. A full disk
// is said as such (a file system that allots room only when it writes finds it short).
void unsynced(HostReports& host, const Destination& destination) {
    const int reason = lastSystemFailure();
    if (isDiskFull(reason)) {
        host.log(kArchiveLogNoDiskSpace, notEnoughDiskSpaceLine(destination.path()));
    } else {
        host.log(kArchiveLogExtractionFailed,
                 "files could not be brought onto the disk : " + destination.path() + " : " +
                     systemFailureText(reason));
    }
}

enum class EntryResult { extracted, failed, archiveUnusable, cancelled };

// What one extraction shares between the threads placing its entries.
struct Shared {
    const ExtractRequest& request;
    const Survey& survey;
    const StoredModes& modes;
    const std::vector<DirectoryRecord>& records;
    // Set when every file is read straight from the archive (raw_entry.h); else each
    // thread walks the archive with a libarchive reader of its own.
    const ArchiveBytes* raw;
    Destination& destination;
    HostReports& host;
    EntrySchedule& schedule;
    std::atomic<bool> everyEntry{true};
    std::atomic<bool> ended{false};  // by cancel or an unreadable archive
};

// One thread's share of the extraction: it places the entries the schedule hands it,
// reading them straight from the archive or with a libarchive reader of its own that
// walks the headers in archive order, passing over the entries of other threads.
class Placer {
public:
    explicit Placer(Shared& shared) : shared_(shared) {}

    void run() {
        if (shared_.raw) {
            rawReader_.emplace(*shared_.raw);
            placeAll();
            return;
        }
        const Utf8EntryNames utf8Names;
        OpenedReader opened = openZip(shared_.request.archivePath);
        reader_ = opened.reader.get();
        if (!opened.opened) {
            unusable(readerError(reader_));
            return;
        }
        placeAll();
    }

    void placeAll() {
        while (const std::optional<std::size_t> index = shared_.schedule.take()) {
            const EntryResult result = placeAt(*index);
            shared_.schedule.done(*index);
            if (result == EntryResult::failed) {
                shared_.everyEntry = false;  // the others are still worth having
            } else if (result != EntryResult::extracted) {
                shared_.ended = true;
                shared_.schedule.stop();
                return;
            }
        }
    }

    // The archive cannot be read any further: told once, whichever thread finds it.
    void unusable(const std::string& reason) {
        shared_.ended = true;
        if (shared_.schedule.stop()) {
            shared_.host.log(kArchiveLogExtractionFailed, unreadableLine(shared_.request, reason));
        }
    }

private:
    EntryResult placeAt(std::size_t index) {
        const SurveyedEntry& surveyed = shared_.survey.entries[index];
        archive_entry* entry = nullptr;
        while (!shared_.raw && position_ <= index) {
            const int status = archive_read_next_header(reader_, &entry);
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
                unusable(status == ARCHIVE_EOF ? "the archive ended early" : readerError(reader_));
                return EntryResult::archiveUnusable;
            }
            ++position_;
        }
        if (!shared_.schedule.awaitTurn(index)) {
            return EntryResult::cancelled;
        }
        bytesCounted_ = 0;
        const EntryResult result = place(index, surveyed, shared_.modes.at(index));
        // What an entry that failed did not write still counts as handled, unless the
        // extraction as a whole stops here.
        const std::int64_t unwritten = surveyed.declaredSize - bytesCounted_;
        if (unwritten > 0 && result == EntryResult::failed) {
            shared_.host.add(unwritten);
        }
        return result;
    }

    EntryResult place(std::size_t index, const SurveyedEntry& surveyed,
                      std::optional<std::uint32_t> storedMode) {
        const EntryPlan& plan = surveyed.plan;
        if (plan.kind == EntryPlan::Kind::directory) {
            return shared_.destination.makeDirectories(plan.path) ? EntryResult::extracted
                                                                  : systemFailure(surveyed);
        }
        const auto slash = plan.path.rfind('/');
        if (slash != std::string::npos &&
            !shared_.destination.makeDirectories(plan.path.substr(0, slash))) {
            return systemFailure(surveyed);
        }

        // Not archive_entry_perm(): for an entry made on Windows it is made up.
        std::optional<PendingFile> file = shared_.destination.createFile(plan.path, storedMode);
        if (!file) {
            return systemFailure(surveyed);
        }

        const EntryResult copied = shared_.raw ? copyRaw(*file, surveyed, shared_.records[index])
                                               : copyFromReader(*file, surveyed);
        if (copied != EntryResult::extracted) {
            return copied;
        }
        if (surveyed.modified) {
            file->setModificationTime(surveyed.modified->first, surveyed.modified->second);
        }
        return file->commit() ? EntryResult::extracted : systemFailure(surveyed);
    }

    bool stopping() const { return isCancelled(shared_.request) || shared_.schedule.stopped(); }

    [[nodiscard]] bool write(PendingFile& file, std::int64_t offset, const void* data,
                             std::size_t size) {
        if (!file.write(offset, data, size)) {
            return false;
        }
        bytesCounted_ += static_cast<std::int64_t>(size);
        shared_.host.add(static_cast<std::int64_t>(size));
        return true;
    }

    EntryResult copyRaw(PendingFile& file, const SurveyedEntry& surveyed,
                        const DirectoryRecord& record) {
        bool writeFailed = false;
        const auto outcome = rawReader_->read(record, [&](const void* data, std::size_t size) {
            if (stopping()) {
                return false;
            }
            writeFailed = !write(file, bytesCounted_, data, size);
            return !writeFailed;
        });
        switch (outcome) {
            case RawEntryReader::Outcome::whole:
                return EntryResult::extracted;
            case RawEntryReader::Outcome::stopped:
                return writeFailed ? systemFailure(surveyed) : EntryResult::cancelled;
            case RawEntryReader::Outcome::damaged:
                break;
        }
        shared_.host.log(kArchiveLogEntryFailed,
                         "archive entry not extracted : " + surveyed.plan.archiveName() + " : " +
                             rawReader_->damage());
        return EntryResult::failed;
    }

    EntryResult copyFromReader(PendingFile& file, const SurveyedEntry& surveyed) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            if (stopping()) {
                return EntryResult::cancelled;
            }
            const int status = archive_read_data_block(reader_, &block, &size, &offset);
            if (status == ARCHIVE_EOF) {
                return EntryResult::extracted;
            }
            if (status == ARCHIVE_FATAL) {
                unusable(readerError(reader_));
                return EntryResult::archiveUnusable;
            }
            // A damaged entry (bad checksum, unsupported method, encryption).
            if (status != ARCHIVE_OK) {
                shared_.host.log(kArchiveLogEntryFailed,
                                 "archive entry not extracted : " + surveyed.plan.archiveName() +
                                     " : " + readerError(reader_));
                return EntryResult::failed;
            }
            if (!write(file, offset, block, size)) {
                return systemFailure(surveyed);
            }
        }
    }

    // An entry the system would not let us write, with the reason the failed call left.
    // A full disk is said as such, with what the entry still needed when that is known.
    EntryResult systemFailure(const SurveyedEntry& surveyed) {
        const int reason = lastSystemFailure();
        const EntryPlan& plan = surveyed.plan;
        if (isDiskFull(reason)) {
            const std::string path = shared_.destination.shownPath(plan.path);
            const std::int64_t needed = surveyed.declaredSize - bytesCounted_;
            const std::optional<std::uint64_t> free = shared_.destination.freeSpace();
            shared_.host.log(
                kArchiveLogNoDiskSpace,
                free && needed > 0 && *free < static_cast<std::uint64_t>(needed)
                    ? notEnoughDiskSpaceLine(path, *free, static_cast<std::uint64_t>(needed))
                    : notEnoughDiskSpaceLine(path));
        } else if (shared_.destination.heldByAnother(plan.path, reason)) {
            // Still held when the wait ended: a running game, most likely.
            shared_.host.log(kArchiveLogEntryFailed,
                             "archive entry not extracted : " + plan.archiveName() + " : " +
                                 held_file::heldReason(shared_.destination.shownPath(plan.path)));
        } else {
            shared_.host.log(kArchiveLogEntryFailed,
                             "archive entry not extracted : " + plan.archiveName() + " : " +
                                 systemFailureText(reason));
        }
        return EntryResult::failed;
    }

    Shared& shared_;
    struct archive* reader_ = nullptr;
    std::optional<RawEntryReader> rawReader_;
    std::size_t position_ = 0;  // entries this thread's reader has passed
    std::int64_t bytesCounted_ = 0;
};

// A thread that fails for lack of memory ends the extraction instead of the process.
void placeGuarded(Shared& shared) {
    Placer placer(shared);
    try {
        placer.run();
    } catch (const std::exception&) {
        shared.everyEntry = false;
        shared.ended = true;
        shared.schedule.stop();
    }
}

// Threads that place files: one per usable core, no more than there are files, and at
// most Survey::kMostWriters, since the disk gains little beyond.
std::size_t placerCount(const Survey& survey) {
    const std::size_t files = static_cast<std::size_t>(
        std::count_if(survey.entries.begin(), survey.entries.end(),
                      [](const SurveyedEntry& e) { return e.plan.kind == EntryPlan::Kind::file; }));
    return std::max<std::size_t>(1, std::min({usableCores(), files, Survey::kMostWriters}));
}

// Whether every file can be read straight from the archive: our reading of the
// directory agrees with libarchive's entry for entry (name and size), and no file needs
// more than inflating (libarchive reads the other methods, and says why it cannot).
bool readableRaw(const Survey& survey, const std::vector<DirectoryRecord>& records) {
    if (records.size() != survey.entries.size()) {
        return false;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SurveyedEntry& entry = survey.entries[i];
        if (entry.plan.kind == EntryPlan::Kind::file &&
            (!readableRaw(records[i]) ||
             records[i].size != static_cast<std::uint64_t>(entry.declaredSize) ||
             records[i].nameKey != entry.nameKey)) {
            return false;
        }
    }
    return true;
}

// Refused and skipped entries are settled before any file is written: their lines
// keep the archive's order, and their bytes count as handled.
std::vector<std::size_t> settleUnplaced(const Survey& survey, HostReports& host, bool& everyEntry) {
    std::vector<std::size_t> toPlace;
    for (std::size_t i = 0; i < survey.entries.size(); ++i) {
        const SurveyedEntry& surveyed = survey.entries[i];
        switch (surveyed.plan.kind) {
            case EntryPlan::Kind::refused:
                host.log(kArchiveLogEntryRefused,
                         "refused archive entry : " + surveyed.plan.archiveName() + " : " +
                             surveyed.plan.refusal);
                everyEntry = false;
                host.add(surveyed.declaredSize);
                break;
            case EntryPlan::Kind::skipped:
                host.add(surveyed.declaredSize);
                break;
            case EntryPlan::Kind::file:
            case EntryPlan::Kind::directory:
                toPlace.push_back(i);
                break;
        }
    }
    return toPlace;
}

}  // namespace

bool extractZip(const ExtractRequest& request) {
    const Utf8EntryNames utf8Names;
    HostReports host(request);
    std::optional<Destination> destination = Destination::open(request.destination);
    if (!destination) {
        host.log(kArchiveLogExtractionFailed, std::string("destination cannot be opened : ") +
                                                  request.destination + " : " +
                                                  systemFailureText(lastSystemFailure()));
        return false;
    }
    const std::optional<Destination::Room> before = destination->room();
    const SurveyResult surveyed =
        surveyArchive(request.archivePath, request.fileMask, *destination,
                      before ? static_cast<std::int64_t>(before->blockSize) : 1, request.cancel);
    if (!surveyed.survey) {
        if (!surveyed.cancelled) {
            host.log(kArchiveLogExtractionFailed, unreadableLine(request, surveyed.error));
        }
        return false;
    }
    const Survey& survey = *surveyed.survey;
    // Asked again: what a killed run left behind was removed meanwhile.
    const std::optional<Destination::Room> room = destination->room();
    // Files written side by side may together need more room than one after the
    // other; where the disk is that tight, they are written one after the other. Each
    // file in the writing takes a name of its own beside the one it replaces.
    std::size_t placers = placerCount(survey);
    const auto inFlight = [&] { return survey.newNames + static_cast<std::int64_t>(placers); };
    if (!roomEnough(host, *destination, room, survey.sequentialNeed, survey.newNames + 1)) {
        return false;
    }
    if (room && (room->bytes < static_cast<std::uint64_t>(survey.parallelNeed(placers)) ||
                 (room->files && *room->files < static_cast<std::uint64_t>(inFlight())))) {
        placers = 1;
    }
    host.setTotal(survey.declaredTotal);

    bool everyEntry = true;
    std::vector<std::size_t> toPlace = settleUnplaced(survey, host, everyEntry);
    std::vector<std::ptrdiff_t> predecessors;
    predecessors.reserve(survey.entries.size());
    for (const SurveyedEntry& entry : survey.entries) {
        predecessors.push_back(entry.predecessor);
    }
    const auto folderOf = [&](std::size_t entry) {
        const std::string_view path = survey.entries[entry].plan.path;
        const std::size_t slash = path.rfind('/');
        return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    };
    std::vector<std::size_t> order = spreadOverFolders(toPlace, predecessors, folderOf);
    EntrySchedule schedule(std::move(order), std::move(predecessors));
    const std::vector<DirectoryRecord> records = readZipDirectory(request.archivePath);
    const StoredModes modes(records);
    std::optional<ArchiveBytes> bytes =
        readableRaw(survey, records) ? ArchiveBytes::open(request.archivePath) : std::nullopt;
    if (bytes && !records.empty() && !localHeaderAt(*bytes, records.front())) {
        bytes.reset();
    }
    Shared shared{request,      survey, modes,   records, bytes ? &*bytes : nullptr,
                  *destination, host,   schedule};

    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < placers; ++i) {
        try {
            helpers.emplace_back(placeGuarded, std::ref(shared));
        } catch (const std::system_error&) {
            break;  // fewer threads still do the work
        }
    }
    placeGuarded(shared);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    // Before the launcher records the step's version, whatever was placed is on disk.
    if (!destination->syncToDisk()) {
        unsynced(host, *destination);
        return false;
    }
    if (shared.ended || isCancelled(request)) {
        return false;
    }
    host.finish();
    return everyEntry && shared.everyEntry;
}

}  // namespace unpack
