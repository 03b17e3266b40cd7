// A buffer for large sequential reads, starting on a page boundary.
//
// A std::vector of a few hundred KiB gets a mapping of its own from the C library, and
// its bytes start 16 bytes past the page start (the allocation's header). The kernel's
// copy into a destination that far off a page ran at about 9 GB/s against 25 for an
// aligned one, and it was 80 % of a large file check's time: the CRC waited on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>

namespace common {

class ReadBuffer {
public:
    static constexpr std::align_val_t kAlignment{4096};

    // Uninitialised: every read fills what it hands on.
    explicit ReadBuffer(std::size_t size)
        : data_(static_cast<std::uint8_t*>(::operator new(size, kAlignment))), size_(size) {}
    ~ReadBuffer() { ::operator delete(data_, kAlignment); }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    char* chars() const { return reinterpret_cast<char*>(data_); }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> span() const { return {data_, size_}; }

private:
    std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace common
