#include "launcher/transfer/listed_files.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace transfer {

namespace {

// Large enough that a list of 200,000 paths takes a few dozen blocks; a path longer
// than a block gets one of its own.
constexpr std::size_t kBlockChars = std::size_t{64} * 1024;
constexpr std::size_t kFirstSlots = 64;

std::uint32_t hashPart(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot >> 32);
}
std::size_t indexPart(std::uint64_t slot) {
    return static_cast<std::size_t>(slot & 0xFFFFFFFFu);  // entry index + 1
}

std::uint32_t hashOf(std::wstring_view path) {
    return listedPathHash(path);
}

}  // namespace

std::uint32_t listedPathHash(std::wstring_view path) {
    // 64 bits whatever size_t is: a shift by 32 of a 32-bit size_t is undefined.
    const std::uint64_t full = std::hash<std::wstring_view>{}(path);
    return static_cast<std::uint32_t>(full ^ (full >> 32));
}

std::size_t FileList::slotOf(std::wstring_view path, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot slot = slots_[at];
        if (slot == 0) return at;
        if (hashPart(slot) == hash && entries_[indexPart(slot) - 1].first == path) return at;
    }
}

void FileList::grow() {
    std::vector<Slot> old(std::max(kFirstSlots, slots_.size() * 2), 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot slot : old) {
        if (slot == 0) continue;
        std::size_t at = hashPart(slot) & mask;
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

std::wstring_view FileList::keep(std::wstring_view path) {
    if (blockSize_ - blockUsed_ < path.size()) {
        blockSize_ = std::max(kBlockChars, path.size());
        blocks_.push_back(std::make_unique_for_overwrite<wchar_t[]>(blockSize_));
        blockUsed_ = 0;
    }
    wchar_t* at = blocks_.back().get() + blockUsed_;
    std::copy(path.begin(), path.end(), at);
    blockUsed_ += path.size();
    return {at, path.size()};
}

std::pair<FileList::value_type*, bool> FileList::tryEmplace(std::wstring_view path,
                                                            FileInfoRecord record) {
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint32_t hash = hashOf(path);
    const std::size_t at = slotOf(path, hash);
    if (slots_[at] != 0) return {&entries_[indexPart(slots_[at]) - 1], false};
    entries_.emplace_back(keep(path), record);
    slots_[at] = Slot{hash} << 32 | entries_.size();
    return {&entries_.back(), true};
}

FileList::const_iterator FileList::find(std::wstring_view path) const {
    if (slots_.empty()) return end();
    const Slot slot = slots_[slotOf(path, hashOf(path))];
    return slot == 0 ? end() : begin() + static_cast<std::ptrdiff_t>(indexPart(slot) - 1);
}

const FileInfoRecord& FileList::at(std::wstring_view path) const {
    const auto found = find(path);
    if (found == end()) throw std::out_of_range("path not in the file list");
    return found->second;
}

}  // namespace transfer
