// The Unix modes a ZIP archive stores for its entries.
//
// libarchive cannot tell a mode the archiver stored from one it made up: for an entry
// made on MS-DOS, Windows or any other host it reports 0664 (0444 when read-only),
// just what a Unix archiver stores for a group-writable file. Only the "version made
// by" host byte of the central directory says which it is, so that directory is read
// by us as well (zip_directory.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/zip_directory.h"

namespace unpack {

class StoredModes {
public:
    explicit StoredModes(const std::vector<DirectoryRecord>& records) : records_(records) {}

    // The mode of the entry libarchive hands out as the index-th. Nothing when the
    // entry was not made on a Unix host, stores a zero mode, or lies beyond what was
    // read.
    std::optional<std::uint32_t> at(std::size_t index) const {
        return index < records_.size() ? records_[index].mode : std::nullopt;
    }

private:
    const std::vector<DirectoryRecord>& records_;
};

}  // namespace unpack
