// The archive file, read at given offsets; one is shared by every thread placing files.
// The system's side is in archive_bytes_posix.cpp or archive_bytes_win.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace unpack {

class ArchiveBytes {
public:
    // The regular file at path (in the host's narrow encoding); nothing when it
    // cannot be opened.
    [[nodiscard]] static std::optional<ArchiveBytes> open(const char* path);
    ArchiveBytes(ArchiveBytes&& other) noexcept : handle_(other.handle_), size_(other.size_) {
        other.handle_ = kClosed;
    }
    ArchiveBytes& operator=(ArchiveBytes&&) = delete;
    ~ArchiveBytes();

    std::uint64_t size() const { return size_; }
    // Exactly `count` bytes at `offset`, or false.
    [[nodiscard]] bool readAt(std::uint64_t offset, void* into, std::size_t count) const;

private:
    static constexpr std::intptr_t kClosed = -1;
    ArchiveBytes(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
    std::intptr_t handle_;  // a descriptor or a Windows handle
    std::uint64_t size_;
};

}  // namespace unpack
