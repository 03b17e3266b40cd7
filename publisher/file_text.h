// Reading a whole file of a tree back (lists, records) for the publisher's commands.
#pragma once

#include <filesystem>
#include <string>

namespace publisher {

// The bytes of the regular file at `path`; `ok` false (and nothing) when it is missing,
// is no regular file (a folder in its place, say) or cannot be read.
std::string readRegularFile(const std::filesystem::path& path, bool& ok);

}  // namespace publisher
