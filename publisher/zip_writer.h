// The ZIP form of step archives, written entry by entry from data compressed elsewhere,
// so that the entries of one archive (and the pieces of one large entry) can be deflated
// on every core and still land in order.
//
// The form is the one libarchive wrote for these archives before: each entry made on
// Unix (its mode in the external attributes), an extended-time field (UTC) and a Unix
// owner field (root) on every entry, folders stored, files deflated with their CRC and
// sizes in a data descriptor after the data (signed, 4-byte sizes; 8-byte ones and a
// ZIP64 field where an entry or an offset needs them), no comment, no padding. The DOS
// time of every entry is taken in UTC, so the same files give the same bytes in any
// time zone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace publisher {

class ZipWriter {
public:
    // Writes to `out` as it goes; nothing is ever read back or sought.
    explicit ZipWriter(std::FILE* out) : out_(out) {}

    // A folder entry ("data/", with the slash). False when the stream fails.
    [[nodiscard]] bool folder(const std::string& name, std::int64_t mtime, unsigned mode);
    // Starts a deflated file of `size` bytes; its compressed bytes follow through data().
    [[nodiscard]] bool beginFile(const std::string& name, std::int64_t mtime, unsigned mode,
                                 std::uint64_t size);
    [[nodiscard]] bool data(std::string_view compressed);
    // Ends the file begun last with the CRC-32 of its bytes.
    [[nodiscard]] bool endFile(std::uint32_t crc);
    // The central directory and its end records.
    [[nodiscard]] bool finish();

private:
    struct Record {
        std::string name;
        std::uint32_t dosTime = 0;
        std::uint32_t mtime = 0;
        std::uint32_t externalAttributes = 0;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint64_t compressedSize = 0;
        std::uint32_t crc = 0;
        bool folder = false;
        bool wide = false;  // the entry's sizes need ZIP64
    };

    [[nodiscard]] bool begin(Record record);
    [[nodiscard]] bool put(std::string_view bytes);

    std::FILE* out_;
    std::vector<Record> records_;
    std::uint64_t written_ = 0;
};

}  // namespace publisher
