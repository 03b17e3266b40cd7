// The central directory of a ZIP file, read by us rather than libarchive: for the Unix
// modes it stores, which libarchive cannot tell from made-up ones, and for where each
// entry's data lies, so that several threads can read entries directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace unpack {

struct DirectoryRecord {
    std::uint64_t localHeaderOffset = 0;  // in the file, with any data in front counted
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint16_t flags = 0;   // bit 0: encrypted
    // Nothing when the entry was not made on a Unix host or stores a zero mode.
    std::optional<std::uint32_t> mode;
    std::uint64_t nameKey = 0;  // of the stored name, to match it with libarchive's entry
};

// A key of an entry name that two readers of one archive agree on: '\\' counts as '/'.
std::uint64_t entryNameKey(std::string_view name);

// The records in the order libarchive hands the entries out: by the offset of their
// local headers, one entry per offset (it keeps the first it met). Empty when the
// directory cannot be found or read; cut short where a record is damaged.
std::vector<DirectoryRecord> readZipDirectory(const char* path);

}  // namespace unpack
