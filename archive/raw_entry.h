// Reads the data of stored and deflated entries straight from the archive file, at the
// place the central directory gives. Unlike a libarchive reader, which walks every
// header of the archive before it reaches an entry (and converts each header's date
// under the C library's one time-zone lock), this costs nothing for the entries other
// threads place.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_bytes.h"
#include "archive/zip_directory.h"

namespace unpack {

// Whether RawEntryReader can read the entry: stored or deflated, not encrypted.
bool readableRaw(const DirectoryRecord& record);

// Whether a local header starts where the record says, which shows that the records'
// offsets can be trusted.
bool localHeaderAt(const ArchiveBytes& archive, const DirectoryRecord& record);

// One thread's reader, keeping its buffers and its inflater from entry to entry.
class RawEntryReader {
public:
    explicit RawEntryReader(const ArchiveBytes& archive);
    ~RawEntryReader();
    RawEntryReader(const RawEntryReader&) = delete;
    RawEntryReader& operator=(const RawEntryReader&) = delete;

    // Receives the entry's data in order, block by block; false stops the reading.
    using Sink = std::function<bool(const void* data, std::size_t size)>;

    enum class Outcome { whole, stopped, damaged };
    // Hands the entry's data to sink and checks it against the directory's size and
    // checksum. A damaged entry leaves why in `damage()`.
    Outcome read(const DirectoryRecord& record, const Sink& sink);
    const std::string& damage() const { return damage_; }

private:
    Outcome damaged(const char* why);

    const ArchiveBytes& archive_;
    std::vector<unsigned char> in_;
    std::vector<unsigned char> out_;
    z_stream inflater_{};
    bool inflaterReady_ = false;
    std::string damage_;
};

}  // namespace unpack
