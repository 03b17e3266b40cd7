// What a repaired file must be before it takes the place of the installed one: a server
// (or anyone between it and the player) must not be able to install bytes of its own
// choosing by answering a repair request.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "launcher/transfer/listed_files.h"

namespace transfer {

// The publisher's record of one file of the newest version (its signed file manifest).
struct PublishedFile {
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
    unsigned mode = 0;   // permission bits
};

// Installation-relative path ("/" separators, as the file list names it) -> its record.
using PublishedFiles = std::unordered_map<std::wstring, PublishedFile>;

// Whether the downloaded file at `path` is the repair of a file listed with `listed`:
// the low 32 bits of its size and its CRC register as the file list states them and,
// when the publisher's record is known, exactly its size and SHA-256. False with the
// reason in words in `why`. Reads the file once.
[[nodiscard]] bool repairMatches(const std::wstring& path, const FileInfoRecord& listed,
                                 const PublishedFile* published, std::string& why);

}  // namespace transfer
