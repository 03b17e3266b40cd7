// Files and directories as the launcher needs them. On Windows every open, move and
// removal here and in read_file.h, replace_file.h and positioned_file.h waits a few
// seconds for a file another program holds (held_file.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What opening an existing path for reading found. The launcher treats a path as
// missing only for the two "not found" kinds; anything else means something is there.
enum class OpenOutcome {
    opened,        // opened (a file or a directory)
    fileNotFound,  // the parent directory exists, the entry does not
    pathNotFound,  // a directory on the way is missing or is not a directory
    otherError,    // present but not openable (access, sharing, too many files ...)
};

// Opens `path` for reading, closes it again at once and reports the outcome.
[[nodiscard]] OpenOutcome probeOpen(const std::wstring& path);

// The process's current directory, or an empty string when it cannot be used: it
// cannot be read, it was removed, or its name is not valid text. On Windows it is read
// into 260 units, as every path of the launcher is: a longer one cannot be used.
std::wstring currentDirectory();

// Why currentDirectory() is empty, in words; empty when it is not.
std::string currentDirectoryProblem();

// Directory holding the running executable, without a trailing separator.
std::wstring executableDirectory();

// Gives the file normal attributes: on POSIX, adds the owner's write permission, so a
// read-only file can be overwritten. False when the file is missing or unchanged, and
// on POSIX for anything but a regular file (a link is not followed).
[[nodiscard]] bool clearReadOnly(const std::wstring& path);

// Opens a file of the launcher's own making for writing from its start, created or
// emptied, as fopen "wb" does (a download's ".part" file, the unpacked file list). What
// stands at `path` and is no regular file or folder (a link, a FIFO, a device) is
// removed first: a link is never written through to what it points to, and a FIFO
// never holds the launcher up. Null with errno set when it cannot be opened (a folder
// there, no access, ...).
[[nodiscard]] std::FILE* createOwnFile(const std::wstring& path);

// Removes the file, or the empty directory, at `path`: a folder left where one of the
// launcher's own files belongs must not block it for ever. True when nothing is there
// afterwards (there may never have been); a directory with content is kept.
[[nodiscard]] bool removeFile(const std::wstring& path);

// What stands at `path`, a link at its last component not followed (a link, even to a
// folder, is `other`, and so is a file of any kind).
enum class EntryKind { none, folder, other };
[[nodiscard]] EntryKind entryAt(const std::wstring& path);

// Bytes an unprivileged writer may still put on the file system holding `directory`;
// nothing when it cannot be asked.
[[nodiscard]] std::optional<std::uint64_t> freeDiskSpace(const std::wstring& directory);

// True when a directory (or a link to one) is at `path`.
bool isDirectory(const std::wstring& path);

// True when `error`, the C run-time's error number of a failed write, says the disk
// (or the user's share of it) is full.
bool isDiskFull(int error);

// True when `error`, the C run-time's error number of a failed open or move, says
// another program still holds the file after the wait of held_file.h (Windows only; on
// POSIX nothing holds a file against the launcher).
bool isHeldByOther(int error);

// Creates the directory `path` and every missing directory above it. True when it
// exists as a directory afterwards.
[[nodiscard]] bool makeDirectories(const std::wstring& path);

// Gives `to` the permission bits of `from` (never a set-id or sticky bit), so a file
// put in the place of another keeps what it may be used for: an executable stays one.
// False when either file is missing or the change is refused.
[[nodiscard]] bool copyPermissions(const std::wstring& from, const std::wstring& to);

// Gives the file at `path` the permission bits `mode` (at most 0777) less the process's
// umask, as a new file created with that mode would get them: an executable the
// publisher lists comes back executable. On Windows the one permission is the read-only
// attribute, set when `mode` lacks the owner's write bit. False when the file is missing
// or the change is refused.
[[nodiscard]] bool setPermissionBits(const std::wstring& path, unsigned mode);

// Whether a full path in the narrow encoding is one the system's calls take: on Windows
// up to 32,767 UTF-16 units in the "\\?\" form (what is left after the prefix), on
// POSIX fewer than PATH_MAX bytes.
[[nodiscard]] bool pathFits(std::string_view narrowPath);

// `path` as a library that takes paths in the process's ANSI code page can open it (the
// archive library's contract): in that code page, or, where the code page cannot hold
// it, the system's short name for it, which only an existing path has. Nothing when
// neither can be had (short names are off on that volume). On POSIX its narrow form.
[[nodiscard]] std::optional<std::string> ansiPathFor(const std::wstring& path);

}  // namespace platform
