// Replacing a small file so that a reader sees either the old or the new content.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes `content` to a new file in the directory of `path`, forces it to disk and
// renames it over `path`. When anything fails on the way (directory missing or
// read-only, disk full) the new file is removed, `path` keeps its old content, and
// the result is false.
bool replaceFileContent(const std::wstring& path, std::string_view content);

}  // namespace platform
