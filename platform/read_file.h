// Sequential reading of a whole file, as the integrity check and the list unpacker need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

// A regular file open for reading (other programs may read and write it meanwhile).
// Move-only; closes on destruction. Plain reads rather than a mapping: a file that
// another program shortens while we read it then ends early instead of faulting.
class ReadFile {
public:
    // Opens an existing regular file. The outcome keeps "file not found" apart from
    // "path not found"; a directory or any other non-regular file is otherError, and so
    // is a file another program still holds when the wait of held_file.h ends (Windows).
    static ReadFile open(const std::wstring& path, OpenOutcome& outcome);
    // As open, but a link at the last component of `path` is not followed: it is
    // otherError like any other entry that is not a regular file.
    static ReadFile openWithoutLink(const std::wstring& path, OpenOutcome& outcome);

    ReadFile() = default;
    ~ReadFile();
    ReadFile(ReadFile&& other) noexcept;
    ReadFile& operator=(ReadFile&& other) noexcept;
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    bool isOpen() const { return handle_ != -1; }
    // Size when opened.
    std::uint64_t size() const { return size_; }
    // Reads up to `capacity` bytes at the current position: the count read, 0 at the
    // end of the file, -1 on a read error.
    std::int64_t read(void* buffer, std::size_t capacity);

private:
    friend class DirectoryFiles;
    ReadFile(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
    // Opens `path`, relative to the directory `at` unless that is -1.
    static ReadFile openNarrow(std::intptr_t at, const std::string& path, OpenOutcome& outcome,
                               bool followLink = true);
    void close();

    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
};

// Opens one file after another below a fixed directory, as the integrity check does for
// every installed file. The directory is looked up once, not again for every file, and
// the relative path is converted in storage kept from one open to the next, so that
// opening a file costs no allocation once the longest path has been seen. One per thread.
class DirectoryFiles {
public:
    // An empty `directory` opens nothing (every open is otherError): no base must ever
    // turn a relative path into one below "/".
    explicit DirectoryFiles(const std::wstring& directory);
    ~DirectoryFiles();
    DirectoryFiles(const DirectoryFiles&) = delete;
    DirectoryFiles& operator=(const DirectoryFiles&) = delete;

    // Opens directory + "/" + `relative`, with the outcomes of ReadFile::open (a
    // directory that cannot be opened gives those of opening below it by its name).
    ReadFile open(std::wstring_view relative, OpenOutcome& outcome);

private:
    std::intptr_t handle_ = -1;  // the directory, when it could be opened
    std::string path_;           // the directory's narrow name and "/" unless opened
    std::size_t base_ = 0;       // length of what path_ keeps between opens
    bool usable_ = true;         // false when the directory has no narrow form
};

// Configuration files are a few kilobytes; one far larger is not one we wrote, and
// holding it (and the tree parsed from it) could exhaust a 32-bit process.
inline constexpr std::size_t kWholeFileLimit = std::size_t{64} << 20;

// The whole regular file at `path`, read to its end. Empty when it cannot be opened as
// a regular file (missing, a directory, a FIFO or device, no access), when a read
// fails, or when it holds more than `limit` bytes. Never blocks on a FIFO.
[[nodiscard]] std::optional<std::string> readWholeFile(const std::wstring& path,
                                                       std::size_t limit = kWholeFileLimit);

// A small record of the launcher's own (the serial of the release last accepted), read
// whole like readWholeFile but through openWithoutLink: what stands at `path` must be
// the regular file itself. `outcome` tells an absent file (fileNotFound, pathNotFound)
// from one that is there but no regular file or not openable (otherError); when it is
// `opened`, the result is empty only for a failed read or more than `limit` bytes.
[[nodiscard]] std::optional<std::string> readOwnFile(const std::wstring& path, std::size_t limit,
                                                     OpenOutcome& outcome);

// The first `count` bytes of the regular file at `path`, fewer when it is shorter.
// Empty under the same conditions as readWholeFile, except that a longer file is fine.
[[nodiscard]] std::optional<std::string> readFileStart(const std::wstring& path, std::size_t count);

}  // namespace platform
