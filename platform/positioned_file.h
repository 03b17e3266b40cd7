// Files read and written at given offsets, from several threads at once, as the
// torrent engine stores the pieces of a download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// One open file. Paths are UTF-8, the torrent library's own form of a path, whatever
// the platform's narrow encoding. Move-only; closes on destruction. readAt and writeAt
// may run on several threads at once.
class PositionedFile {
public:
    enum class Access { read, readWrite };

    // Opens the regular file at `path`. readWrite creates it when missing (with the
    // usual permissions for a new file), never truncates it. On failure the result is
    // not open and `error` says why; a directory in its place is is_a_directory.
    // A link at `path` is never followed (the torrent's data would go wherever it
    // points), and a FIFO or device never opened: for reading they are no file
    // (no_such_file_or_directory), for writing they are removed and a new file made
    // in their place. On Windows a file another program holds is waited for
    // (held_file.h); one still held then is device_or_resource_busy, here and in the
    // moves and removals below.
    static PositionedFile open(const std::string& path, Access access, std::error_code& error);

    PositionedFile() = default;
    ~PositionedFile();
    PositionedFile(PositionedFile&& other) noexcept;
    PositionedFile& operator=(PositionedFile&& other) noexcept;
    PositionedFile(const PositionedFile&) = delete;
    PositionedFile& operator=(const PositionedFile&) = delete;

    bool isOpen() const { return handle_ >= 0; }

    // Reads `size` bytes at `offset`: the count read, fewer only at the end of the
    // file; -1 with `error` set when a read fails.
    std::int64_t readAt(void* buffer, std::size_t size, std::uint64_t offset,
                        std::error_code& error) const;
    // Writes all `size` bytes at `offset`. False with `error` set otherwise; a disk
    // that takes no more is no_space_on_device even where the system reports a short
    // write without a reason.
    bool writeAt(const void* buffer, std::size_t size, std::uint64_t offset,
                 std::error_code& error) const;

private:
    explicit PositionedFile(std::intptr_t handle) : handle_(handle) {}
    void close();

    std::intptr_t handle_ = -1;
};

// The size of the regular file at `path` (UTF-8); nothing when there is none (a link
// is not followed).
std::optional<std::uint64_t> regularFileSize(const std::string& path);

// Creates every missing directory above the file `path` (UTF-8). False with `error`
// set when one cannot be made or a file stands in its place.
bool makeParentDirectories(const std::string& path, std::error_code& error);

// Moves the file `from` to `to` (UTF-8), replacing a file there.
bool renameFile(const std::string& from, const std::string& to, std::error_code& error);

// Removes the file at `path` (UTF-8); true when none is there afterwards.
bool removeRegularFile(const std::string& path, std::error_code& error);

}  // namespace platform
