#include "archive/zip_extraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "archive/destination.h"
#include "archive/entry_path.h"
#include "archive/progress_meter.h"
#include "archive/stored_modes.h"

namespace unpack {

namespace {

// Large reads keep system calls few; stored entries are handed out of this buffer.
constexpr std::size_t kReadBlockSize = 1 << 20;

struct ReaderDeleter {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;

Reader openZip(const char* path) {
    Reader reader(archive_read_new());
    if (!reader || archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), path, kReadBlockSize) != ARCHIVE_OK) {
        return nullptr;
    }
    return reader;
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

// The bytes of regular files the archive declares: the scale of the progress value.
// Reading the headers alone is cheap: the central directory lists them all.
std::optional<std::int64_t> declaredTotal(const ExtractRequest& request) {
    const Reader reader = openZip(request.archivePath);
    if (!reader) {
        return std::nullopt;
    }
    std::int64_t total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        if (isCancelled(request)) {
            return std::nullopt;
        }
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return total;
        }
        if (!headerUsable(status)) {
            return std::nullopt;
        }
        if (archive_entry_filetype(entry) == AE_IFREG) {
            total += declaredSize(entry);
        }
    }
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
        const char* name = archive_entry_pathname_utf8(entry);
        if (!name) {
            name = archive_entry_pathname(entry);
        }
        if (!name) {
            return EntryResult::failed;
        }
        const std::optional<std::string> path = pathInsideDestination(name);
        if (!path) {
            return EntryResult::failed;
        }

        // Only plain files and directories: a link could point anywhere, and the
        // archive's later entries would be written through it.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
            return EntryResult::failed;
        }
        switch (archive_entry_filetype(entry)) {
            case AE_IFDIR:
                return destination_.makeDirectories(*path) ? EntryResult::extracted
                                                           : EntryResult::failed;
            case AE_IFREG:
                return placeFile(entry, *path, storedMode);
            default:
                return EntryResult::failed;
        }
    }

    EntryResult placeFile(archive_entry* entry, const std::string& path,
                          std::optional<std::uint32_t> storedMode) {
        if (path.empty()) {
            return EntryResult::failed;  // a file cannot be the destination
        }
        const auto slash = path.rfind('/');
        const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!matchesFileMask(fileName, request_.fileMask)) {
            return EntryResult::skipped;
        }
        if (slash != std::string::npos && !destination_.makeDirectories(path.substr(0, slash))) {
            return EntryResult::failed;
        }

        // Not archive_entry_perm(): for an entry made on Windows it is made up.
        std::optional<PendingFile> file = destination_.createFile(path, storedMode);
        if (!file) {
            return EntryResult::failed;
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
                return EntryResult::archiveUnusable;
            }
            // A damaged entry (bad checksum, unsupported method, encryption).
            if (status != ARCHIVE_OK) {
                return EntryResult::failed;
            }
            if (!file->write(offset, block, size)) {
                return EntryResult::failed;
            }
            bytesCounted_ += static_cast<std::int64_t>(size);
            meter_.add(static_cast<std::int64_t>(size));
        }
        if (archive_entry_mtime_is_set(entry)) {
            file->setModificationTime(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
        }
        return file->commit() ? EntryResult::extracted : EntryResult::failed;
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
        return false;
    }
    const std::optional<std::int64_t> total = declaredTotal(request);
    if (!total) {
        return false;
    }
    meter.setTotal(*total);

    const Reader reader = openZip(request.archivePath);
    if (!reader) {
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
