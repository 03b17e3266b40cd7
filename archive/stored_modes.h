// The Unix modes a ZIP archive stores for its entries.
//
// libarchive cannot tell a mode the archiver stored from one it made up: for an entry
// made on MS-DOS, Windows or any other host it reports 0664 (0444 when read-only),
// just what a Unix archiver stores for a group-writable file. Only the "version made
// by" host byte of the central directory says which it is, so that directory is read
// here a second time, for that byte and the external attributes alone.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace unpack {

class StoredModes {
public:
    // Reads the central directory of the ZIP file at `path`. An archive whose directory
    // cannot be found or read stores no modes at all.
    static StoredModes read(const char* path);

    // The mode of the entry libarchive hands out as the index-th (it walks them by the
    // offset of their local headers, one entry per offset). Nothing when the entry was
    // not made on a Unix host, stores a zero mode, or lies beyond what was read.
    std::optional<std::uint32_t> at(std::size_t index) const;

private:
    std::vector<std::optional<std::uint32_t>> modes_;
};

}  // namespace unpack
