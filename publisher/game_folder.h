// The files of a game folder, as the publisher ships them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace publisher {

struct GameFile {
    std::string name;              // relative path with "/" separators
    std::filesystem::path source;  // where it is read from
    std::uint64_t size = 0;
};

// Every regular file below `folder` (symbolic links followed), sorted by name. False with
// a reason when the folder cannot be read or holds something that is neither a file nor
// a folder.
bool collectGameFiles(const std::filesystem::path& folder, std::vector<GameFile>& files,
                      std::string& error);

// True when both files hold the same bytes. False also when either cannot be read.
bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b);

// The permission bits a step archive stores for the file, so that an executable stays
// one after an update (0644 when they cannot be read). Set-id and sticky bits are not
// shipped.
unsigned shippedPermissions(const std::filesystem::path& path);

}  // namespace publisher
