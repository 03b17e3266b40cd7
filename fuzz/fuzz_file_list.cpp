// The unpacked file list of the integrity check, as the server's FileInfo.dat gives it.
// The reader takes its bytes in pieces: the same bytes cut into small reads must give
// the same list as one read of them all.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz/check.h"
#include "launcher/transfer/file_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reading = transfer::file_list::read(std::span(data, size), [] { return true; });
    // Nothing outside the installation is ever kept for examination or download.
    for (const auto& [path, record] : reading.files)
        FUZZ_CHECK(transfer::file_list::staysInside(path));
    FUZZ_CHECK(reading.badEntries.size() <= transfer::file_list::kKeptBadEntries);
    FUZZ_CHECK(reading.badEntries.size() <= reading.badEntryCount);
    FUZZ_CHECK(reading.end == transfer::file_list::End::terminator ||
               reading.end == transfer::file_list::End::unmarked ||
               reading.end == transfer::file_list::End::cutShort);

    const std::size_t piece = size == 0 ? 1 : data[size - 1] % 7 + 1;
    std::size_t at = 0;
    const transfer::file_list::ReadPiece source = [&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t count = std::min({capacity, piece, size - at});
        if (count != 0) std::memcpy(buffer, data + at, count);
        at += count;
        return static_cast<std::int64_t>(count);
    };
    const auto pieces = transfer::file_list::read(source, [] { return true; });
    FUZZ_CHECK(pieces.end == reading.end);
    FUZZ_CHECK(pieces.badEntries == reading.badEntries);
    FUZZ_CHECK(pieces.badEntryCount == reading.badEntryCount);
    FUZZ_CHECK(pieces.files.size() == reading.files.size());
    for (const auto& [path, record] : reading.files) {
        const auto found = pieces.files.find(path);
        FUZZ_CHECK(found != pieces.files.end());
        FUZZ_CHECK(found->second.crc == record.crc && found->second.size == record.size);
    }
    return 0;
}
