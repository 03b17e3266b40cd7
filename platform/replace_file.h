// Replacing a small file so that a reader sees either the old or the new content.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Why a file could not be written: the system's reason in words, and whether the file
// system was out of room (which the launcher says in words of its own).
struct WriteFailure {
    bool diskFull = false;
    std::string reason;
};

// Writes `content` to a new file in the directory of `path`, forces it to disk and
// renames it over `path`. When anything fails on the way (directory missing or
// read-only, disk full, a folder or an unchangeable file at `path`) the new file is
// removed, `path` keeps its old content, the result is false and `failure`, when
// given, says why.
[[nodiscard]] bool replaceFileContent(const std::wstring& path, std::string_view content,
                                      WriteFailure* failure = nullptr);

// Moves the file `from` over `to` in one step, replacing it, and forces the result to
// disk (the moved file and the directory entry). False when the move fails, with errno
// saying why (isHeldByOther in files.h: another program holds `to`); then both files
// are as they were. On Windows a file held by another program is waited for
// (held_file.h), as by every open, move and removal of this layer.
[[nodiscard]] bool moveFileOver(const std::wstring& from, const std::wstring& to);

// moveFileOver without forcing anything to disk: readers see the old file or the new
// one, whole, but a power cut may lose the new one. For files a later run fetches
// again when they are missing or bad (downloads), where a forced write of every byte
// would cost more than the download itself.
[[nodiscard]] bool renameFileOver(const std::wstring& from, const std::wstring& to);

}  // namespace platform
