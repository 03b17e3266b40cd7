// The files a list names, each with what it must look like.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace transfer {

struct FileInfoRecord {
    std::uint32_t crc = 0;   // CRC-32 register after the whole file (see crc32.h)
    std::uint32_t size = 0;  // low 32 bits of the file size
};

// Relative path ("/" separators) -> record, each path at most once. A server's list
// holds hundreds of thousands of entries: their paths are kept in a few large blocks of
// text and the entries in one array, so building and freeing the list costs a few
// allocations, not two per entry. Entries keep the order in which their paths were
// first added. The views handed out stay valid as long as the list (also when it is
// moved), whatever is added meanwhile.
// The 32 bits of a path's hash the list keeps beside each entry (tests look for two
// paths that share them).
std::uint32_t listedPathHash(std::wstring_view path);

class FileList {
public:
    using value_type = std::pair<std::wstring_view, FileInfoRecord>;
    using const_iterator = std::vector<value_type>::const_iterator;

    FileList() = default;
    FileList(FileList&&) noexcept = default;
    FileList& operator=(FileList&&) noexcept = default;
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    // Adds `path` with `record` unless it is listed already. The entry under `path`,
    // and whether it was added.
    std::pair<value_type*, bool> tryEmplace(std::wstring_view path, FileInfoRecord record);

    const_iterator find(std::wstring_view path) const;
    bool contains(std::wstring_view path) const { return find(path) != end(); }
    // Throws std::out_of_range when `path` is not listed.
    const FileInfoRecord& at(std::wstring_view path) const;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    // A slot holds an entry's index + 1 (0: free) and, above it, its path's hash.
    using Slot = std::uint64_t;

    std::size_t slotOf(std::wstring_view path, std::uint32_t hash) const;
    void grow();
    std::wstring_view keep(std::wstring_view path);

    std::vector<value_type> entries_;
    std::vector<Slot> slots_;  // open addressing, a power of two, at most half full
    std::vector<std::unique_ptr<wchar_t[]>> blocks_;
    std::size_t blockUsed_ = 0;
    std::size_t blockSize_ = 0;
};

}  // namespace transfer
