// Reading a whole file of a tree back (lists, records) for the publisher's commands.
#pragma once

#include <filesystem>
#include <string>

namespace publisher {

// The bytes of the regular file at `path` into `content`; false (and `content` empty) when
// it is missing, is no regular file (a folder in its place, say) or cannot be read. The
// callers say which file it was and what its absence means.
[[nodiscard]] bool readRegularFile(const std::filesystem::path& path, std::string& content);

}  // namespace publisher
