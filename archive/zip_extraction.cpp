#include "archive/zip_extraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "archive/destination.h"
#include "archive/entry_plan.h"
#include "archive/progress_meter.h"
#include "archive/stored_modes.h"
#include "launcher/logic/archive_contract.h"

namespace unpack {

namespace {

// Large reads keep system calls few; stored entries are handed out of this buffer.
constexpr std::size_t kReadBlockSize = 1 << 20;

struct ReaderDeleter {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;

// False with the reader's reason left in it.
bool openForReading(struct archive* reader, const char* path) {
    return archive_read_support_format_zip(reader) == ARCHIVE_OK &&
           archive_read_open_filename(reader, path, kReadBlockSize) == ARCHIVE_OK;
}

std::string readerError(struct archive* reader) {
    const char* text = reader ? archive_error_string(reader) : nullptr;
    return text ? text : "not a readable ZIP archive";
}

bool isCancelled(const ExtractRequest& request) {
    return request.cancel && request.cancel->load(std::memory_order_relaxed);
}

std::int64_t declaredSize(archive_entry* entry) {
    return archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
               ? archive_entry_size(entry)
               : 0;
}

// A readable header; anything worse than a warning leaves the archive unusable.
bool headerUsable(int status) {
    return status == ARCHIVE_OK || status == ARCHIVE_WARN;
}

void log(const ExtractRequest& request, ArchiveLogReason reason, const std::string& line) {
    if (request.log) {
        request.log(reason, line);
    }
}

void logUnreadable(const ExtractRequest& request, struct archive* reader) {
    log(request, kArchiveLogExtractionFailed,
        std::string("archive cannot be read : ") + request.archivePath + " : " +
            readerError(reader));
}

// What the headers tell before anything is written. Reading them alone is cheap: the
// central directory lists them all.
struct Survey {
    std::int64_t declaredTotal = 0;  // bytes of every regular file: the progress scale
    std::int64_t peakNeed = 0;       // most room the extraction takes at any moment
};

// Files are written whole beside the file they replace, which goes only once the new
// one is in place: while entry i is written the destination holds what the entries
// before it added or freed, plus all of entry i.
class PeakNeed {
public:
    explicit PeakNeed(const Destination& destination) : destination_(destination) {}

    void add(const std::string& path, std::int64_t size) {
        const auto [standing, fresh] = sizes_.try_emplace(path, 0);
        if (fresh) {
            standing->second = destination_.regularFileSize(path);
        }
        peak_ = std::max(peak_, change_ + size);
        change_ += size - standing->second;
        standing->second = size;
    }
    std::int64_t peak() const { return peak_; }

private:
    const Destination& destination_;
    std::unordered_map<std::string, std::int64_t> sizes_;  // what stands at each path
    std::int64_t change_ = 0;
    std::int64_t peak_ = 0;
};

std::optional<Survey> survey(const ExtractRequest& request, const Destination& destination) {
    const Reader reader(archive_read_new());
    if (!reader || !openForReading(reader.get(), request.archivePath)) {
        logUnreadable(request, reader.get());
        return std::nullopt;
    }
    Survey found;
    PeakNeed need(destination);
    archive_entry* entry = nullptr;
    for (;;) {
        if (isCancelled(request)) {
            return std::nullopt;
        }
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            found.peakNeed = need.peak();
            return found;
        }
        if (!headerUsable(status)) {
            logUnreadable(request, reader.get());
            return std::nullopt;
        }
        if (archive_entry_filetype(entry) != AE_IFREG) {
            continue;
        }
        found.declaredTotal += declaredSize(entry);
        const EntryPlan plan = planEntry(entry, request.fileMask);
        if (plan.kind == EntryPlan::Kind::file) {
            need.add(plan.path, declaredSize(entry));
        }
    }
}

// Refuses the whole extraction when the destination cannot hold what it needs.
bool roomEnough(const ExtractRequest& request, const Destination& destination,
                std::int64_t needed) {
    const std::optional<std::uint64_t> free = destination.freeSpace();
    if (!free || *free >= static_cast<std::uint64_t>(needed)) {
        return true;  // a file system that cannot say is left to the writes
    }
    log(request, kArchiveLogNoDiskSpace,
        notEnoughDiskSpaceLine(destination.path(), *free, static_cast<std::uint64_t>(needed)));
    return false;
}

// Entry names reach us in the locale's character set, and the host's narrow encoding
// is UTF-8 whatever its locale says; a "C" locale would turn every name outside ASCII
// into a conversion failure. Only this thread's locale changes, and only meanwhile.
class Utf8NamesOnThisThread {
public:
    Utf8NamesOnThisThread() : utf8_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (utf8_) {
            previous_ = ::uselocale(utf8_);
        }
    }
    ~Utf8NamesOnThisThread() {
        if (utf8_) {
            ::uselocale(previous_);
            ::freelocale(utf8_);
        }
    }
    Utf8NamesOnThisThread(const Utf8NamesOnThisThread&) = delete;
    Utf8NamesOnThisThread& operator=(const Utf8NamesOnThisThread&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = nullptr;
};

enum class EntryResult { extracted, skipped, failed, archiveUnusable, cancelled };

class Extraction {
public:
    Extraction(const ExtractRequest& request, struct archive* reader, Destination& destination,
               ProgressMeter& meter, StoredModes modes)
        : request_(request),
          reader_(reader),
          destination_(destination),
          meter_(meter),
          modes_(std::move(modes)) {}

    EntryResult extract(archive_entry* entry) {
        bytesCounted_ = 0;
        // Taken for every entry, whatever becomes of it, to stay in step with the reader.
        const std::optional<std::uint32_t> storedMode = modes_.next();
        const EntryResult result = place(entry, storedMode);
        // What an entry that was refused, skipped or cut short did not write still
        // counts as handled, unless the extraction as a whole stops here.
        const std::int64_t unwritten = declaredSize(entry) - bytesCounted_;
        if (unwritten > 0 && result != EntryResult::cancelled &&
            result != EntryResult::archiveUnusable) {
            meter_.add(unwritten);
        }
        return result;
    }

private:
    EntryResult place(archive_entry* entry, std::optional<std::uint32_t> storedMode) {
        const EntryPlan plan = planEntry(entry, request_.fileMask);
        switch (plan.kind) {
            case EntryPlan::Kind::refused:
                log(request_, kArchiveLogEntryRefused,
                    "refused archive entry : " + plan.name + " : " + plan.refusal);
                return EntryResult::failed;
            case EntryPlan::Kind::skipped:
                return EntryResult::skipped;
            case EntryPlan::Kind::directory:
                return destination_.makeDirectories(plan.path) ? EntryResult::extracted
                                                               : systemFailure(plan, entry);
            case EntryPlan::Kind::file:
                break;
        }
        return placeFile(entry, plan, storedMode);
    }

    EntryResult placeFile(archive_entry* entry, const EntryPlan& plan,
                          std::optional<std::uint32_t> storedMode) {
        const auto slash = plan.path.rfind('/');
        if (slash != std::string::npos &&
            !destination_.makeDirectories(plan.path.substr(0, slash))) {
            return systemFailure(plan, entry);
        }

        // Not archive_entry_perm(): for an entry made on Windows it is made up.
        std::optional<PendingFile> file = destination_.createFile(plan.path, storedMode);
        if (!file) {
            return systemFailure(plan, entry);
        }

        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            if (isCancelled(request_)) {
                return EntryResult::cancelled;
            }
            const int status = archive_read_data_block(reader_, &block, &size, &offset);
            if (status == ARCHIVE_EOF) {
                break;
            }
            if (status == ARCHIVE_FATAL) {
                logUnreadable(request_, reader_);
                return EntryResult::archiveUnusable;
            }
            // A damaged entry (bad checksum, unsupported method, encryption).
            if (status != ARCHIVE_OK) {
                log(request_, kArchiveLogEntryFailed,
                    "archive entry not extracted : " + plan.name + " : " + readerError(reader_));
                return EntryResult::failed;
            }
            if (!file->write(offset, block, size)) {
                return systemFailure(plan, entry);
            }
            bytesCounted_ += static_cast<std::int64_t>(size);
            meter_.add(static_cast<std::int64_t>(size));
        }
        if (archive_entry_mtime_is_set(entry)) {
            file->setModificationTime(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
        }
        return file->commit() ? EntryResult::extracted : systemFailure(plan, entry);
    }

    // An entry the system would not let us write, with the reason errno holds. A full
    // disk is said as such, with what the entry still needed when that is known.
    EntryResult systemFailure(const EntryPlan& plan, archive_entry* entry) {
        const int reason = errno;
        if (reason == ENOSPC || reason == EDQUOT) {
            const std::string path = destination_.path() + "/" + plan.path;
            const std::int64_t needed = declaredSize(entry) - bytesCounted_;
            const std::optional<std::uint64_t> free = destination_.freeSpace();
            log(request_, kArchiveLogNoDiskSpace,
                free && needed > 0 && *free < static_cast<std::uint64_t>(needed)
                    ? notEnoughDiskSpaceLine(path, *free, static_cast<std::uint64_t>(needed))
                    : notEnoughDiskSpaceLine(path));
        } else {
            log(request_, kArchiveLogEntryFailed,
                "archive entry not extracted : " + plan.name + " : " +
                    std::error_code(reason, std::generic_category()).message());
        }
        return EntryResult::failed;
    }

    const ExtractRequest& request_;
    struct archive* reader_;
    Destination& destination_;
    ProgressMeter& meter_;
    StoredModes modes_;
    std::int64_t bytesCounted_ = 0;
};

}  // namespace

bool extractZip(const ExtractRequest& request) {
    const Utf8NamesOnThisThread utf8Names;
    ProgressMeter meter(request.progress);
    std::optional<Destination> destination = Destination::open(request.destination);
    if (!destination) {
        log(request, kArchiveLogExtractionFailed,
            std::string("destination cannot be opened : ") + request.destination + " : " +
                std::error_code(errno, std::generic_category()).message());
        return false;
    }
    const std::optional<Survey> found = survey(request, *destination);
    if (!found || !roomEnough(request, *destination, found->peakNeed)) {
        return false;
    }
    meter.setTotal(found->declaredTotal);

    const Reader reader(archive_read_new());
    if (!reader || !openForReading(reader.get(), request.archivePath)) {
        logUnreadable(request, reader.get());
        return false;
    }
    Extraction extraction(request, reader.get(), *destination, meter,
                          StoredModes::read(request.archivePath));
    bool everyEntry = true;
    archive_entry* entry = nullptr;
    for (;;) {
        if (isCancelled(request)) {
            return false;
        }
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (!headerUsable(status)) {
            logUnreadable(request, reader.get());
            return false;
        }
        switch (extraction.extract(entry)) {
            case EntryResult::extracted:
            case EntryResult::skipped:
                break;
            case EntryResult::failed:
                everyEntry = false;  // the others are still worth having
                break;
            case EntryResult::archiveUnusable:
            case EntryResult::cancelled:
                return false;
        }
    }
    meter.finish();
    return everyEntry;
}

}  // namespace unpack
