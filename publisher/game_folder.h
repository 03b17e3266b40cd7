// The files of a game folder, as the publisher ships them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "publisher/ignore_rules.h"

namespace publisher {

struct GameFile {
    std::string name;              // relative path with "/" separators
    std::filesystem::path source;  // where it is read from
    std::uint64_t size = 0;
    unsigned mode = 0644;    // the permission bits a step archive stores (see shippedPermissions)
    std::int64_t mtime = 0;  // seconds since 1970, the time a step archive stores
    // Filled by digestFiles (or taken from the tree's record of its newest version).
    std::string sha1;       // 40 upper-case hex digits
    std::uint32_t crc = 0;  // the register the launcher's file check compares
    std::string sha256;     // 64 lower-case hex digits, as the file manifest states it
};

// Every regular file below `folder` (symbolic links followed) that `ignore` does not
// skip, sorted by name; `ignored` counts the files left out. False with a reason when
// the folder cannot be read or holds something that is neither a file nor a folder.
[[nodiscard]] bool collectGameFiles(
    const std::filesystem::path& folder, std::vector<GameFile>& files, std::string& error,
    const IgnoreRules& ignore = IgnoreRules(std::vector<std::string>{}),
    std::size_t* ignored = nullptr);

// Reads each file once for its SHA-1, SHA-256 and CRC register, `threads` files at a
// time, with progress under `label`. False with the reason of the first file that cannot
// be read or changed size since it was listed.
[[nodiscard]] bool digestFiles(const std::vector<GameFile*>& files, unsigned threads,
                               const std::string& label, std::string& error);

// The same for one file, read from `file.source`, without progress.
[[nodiscard]] bool digestFile(GameFile& file, std::string& error);

// True when both files hold the same bytes. False also when either cannot be read.
[[nodiscard]] bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b);

// The permission bits a step archive stores for the file, so that an executable stays
// one after an update (0644 when they cannot be read). Set-id and sticky bits are not
// shipped.
unsigned shippedPermissions(const std::filesystem::path& path);

// The modification time of a file in seconds since 1970 (0 when it cannot be read).
std::int64_t modificationTime(const std::filesystem::path& path);

}  // namespace publisher

namespace publisher {

// SHA-1, SHA-256 and CRC register of bytes held in memory (a file the publisher makes itself).
void digestText(const std::string& content, GameFile& file);

}  // namespace publisher
