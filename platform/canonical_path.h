// One spelling per folder, for names derived from a folder's identity.
#pragma once

#include <string>

namespace platform {

// The folder `directory` names, as bytes that are equal exactly when two spellings name
// the same folder: on POSIX the real path (links, "." and ".." resolved) in its file-system
// bytes; on Windows the full long path with "\" separators, no trailing one, and letter
// case folded as the file system folds it, in UTF-16LE. Empty when it cannot be resolved.
std::string canonicalPathBytes(const std::wstring& directory);

}  // namespace platform
