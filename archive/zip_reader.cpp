#include "archive/zip_reader.h"

#include <archive.h>

#include <thread>

#include "archive/archive_path.h"
#include "archive/entry_name.h"
#include "archive/system_failure.h"
#include "platform/held_file.h"

namespace unpack {

namespace {

// Large reads keep system calls few; stored entries are handed out of this buffer.
constexpr std::size_t kReadBlockSize = 1 << 20;

}  // namespace

void ReaderDeleter::operator()(struct archive* reader) const {
    archive_read_free(reader);
}

namespace {

OpenedReader openOnce(const char* path) {
    OpenedReader result{Reader(archive_read_new())};
    struct archive* reader = result.reader.get();
    result.opened = reader && archive_read_support_format_zip(reader) == ARCHIVE_OK;
    if (result.opened) {
        readUnmarkedNamesAsUtf8(reader);
        result.opened = openArchiveFile(reader, path, kReadBlockSize) == ARCHIVE_OK;
    }
    return result;
}

}  // namespace

OpenedReader openZip(const char* path) {
    // A scanner may still be looking at the archive just downloaded: a failed open
    // leaves the reader unusable, so each try starts with a new one.
    OpenedReader result;
    held_file::retryWhileHeld(
        [&] {
            result = openOnce(path);
            return result.opened || !result.reader ||
                   !mayBeHeldOpen(archive_errno(result.reader.get()));
        },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
    return result;
}

std::string readerError(struct archive* reader) {
    // libarchive gives null when no error was recorded, and a std::string must not be built from
    // null.
    const char* text = reader ? archive_error_string(reader) : nullptr;
    return text ? text : "not a readable ZIP archive";
}

}  // namespace unpack
