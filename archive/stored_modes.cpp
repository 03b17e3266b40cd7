#include "archive/stored_modes.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace unpack {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLongestComment = 0xffff;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t kSizeInZip64Extra = 0xffffffff;
constexpr unsigned kHostUnix = 3;

std::uint64_t little(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

class ArchiveFile {
public:
    explicit ArchiveFile(const char* path) : in_(path, std::ios::binary) {
        if (in_.seekg(0, std::ios::end)) size_ = static_cast<std::uint64_t>(in_.tellg());
    }
    std::uint64_t size() const { return size_; }

    // Exactly `count` bytes at `offset`, or false.
    bool readAt(std::uint64_t offset, std::uint64_t count, std::string& out) {
        if (!in_ || offset > size_ || count > size_ - offset) return false;
        out.resize(static_cast<std::size_t>(count));
        return static_cast<bool>(in_.seekg(static_cast<std::streamoff>(offset))) &&
               in_.read(out.data(), static_cast<std::streamsize>(count));
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

struct Directory {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};

// The directory ends where its end record (or the ZIP64 one) begins. Locating it from
// there rather than from its recorded offset also copes with data put in front of the
// archive, which shifts every recorded offset.
std::optional<Directory> findDirectory(ArchiveFile& file) {
    const std::uint64_t tailSize = std::min<std::uint64_t>(file.size(), kEndSize + kLongestComment);
    std::string tail;
    if (tailSize < kEndSize || !file.readAt(file.size() - tailSize, tailSize, tail)) {
        return std::nullopt;
    }
    for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
        if (little(tail, at, 4) != kEndSignature ||
            at + kEndSize + little(tail, at + 20, 2) > tail.size()) {
            continue;
        }
        const std::uint64_t endAt = file.size() - tailSize + at;
        std::uint64_t recordAt = endAt;
        std::uint64_t size = little(tail, at + 12, 4);
        std::string zip64;
        if (endAt >= kZip64LocatorSize &&
            file.readAt(endAt - kZip64LocatorSize, kZip64LocatorSize, zip64) &&
            little(zip64, 0, 4) == kZip64LocatorSignature) {
            const std::uint64_t zip64EndAt = little(zip64, 8, 8);
            if (!file.readAt(zip64EndAt, kZip64EndSize, zip64) ||
                little(zip64, 0, 4) != kZip64EndSignature) {
                return std::nullopt;
            }
            recordAt = zip64EndAt;
            size = little(zip64, 40, 8);
        }
        if (size > recordAt) return std::nullopt;
        return Directory{recordAt - size, size};
    }
    return std::nullopt;
}

// Where the entry's local header lies: the 32-bit field, or the ZIP64 extra field
// when that one is saturated.
std::optional<std::uint64_t> localHeaderOffset(const std::string& header, std::size_t at,
                                               std::size_t extraAt, std::size_t extraSize) {
    const std::uint64_t offset = little(header, at + 42, 4);
    if (offset != kSizeInZip64Extra) return offset;
    for (std::size_t field = extraAt; field + 4 <= extraAt + extraSize;) {
        const std::size_t length = little(header, field + 2, 2);
        if (little(header, field, 2) == kZip64ExtraId) {
            // Its values appear only for the saturated fields, in this order.
            std::size_t value = field + 4;
            if (little(header, at + 24, 4) == kSizeInZip64Extra) value += 8;
            if (little(header, at + 20, 4) == kSizeInZip64Extra) value += 8;
            if (value + 8 > field + 4 + length || value + 8 > extraAt + extraSize) break;
            return little(header, value, 8);
        }
        field += 4 + length;
    }
    return std::nullopt;
}

struct Record {
    std::uint64_t offset;
    std::optional<std::uint32_t> mode;
};

std::vector<Record> readRecords(const std::string& directory) {
    std::vector<Record> records;
    for (std::size_t at = 0; at + kCentralHeaderSize <= directory.size();) {
        if (little(directory, at, 4) != kCentralHeaderSignature) break;
        const std::size_t nameSize = little(directory, at + 28, 2);
        const std::size_t extraSize = little(directory, at + 30, 2);
        const std::size_t commentSize = little(directory, at + 32, 2);
        const std::size_t end = at + kCentralHeaderSize + nameSize + extraSize + commentSize;
        if (end > directory.size()) break;
        const auto offset =
            localHeaderOffset(directory, at, at + kCentralHeaderSize + nameSize, extraSize);
        if (!offset) break;  // the order of what follows is unknown
        const unsigned host = static_cast<unsigned char>(directory[at + 5]);
        const auto mode = static_cast<std::uint32_t>(little(directory, at + 38, 4) >> 16);
        records.push_back({*offset, host == kHostUnix && mode != 0
                                        ? std::optional<std::uint32_t>(mode)
                                        : std::nullopt});
        at = end;
    }
    return records;
}

}  // namespace

StoredModes StoredModes::read(const char* path) {
    StoredModes modes;
    ArchiveFile file(path);
    const std::optional<Directory> directory = findDirectory(file);
    std::string bytes;
    if (!directory || !file.readAt(directory->start, directory->size, bytes)) return modes;

    std::vector<Record> records = readRecords(bytes);
    // libarchive walks its entries by local header offset and keeps only the first
    // entry it met for an offset; doing the same keeps both lists in step.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.offset < b.offset; });
    records.erase(
        std::unique(records.begin(), records.end(),
                    [](const Record& a, const Record& b) { return a.offset == b.offset; }),
        records.end());
    modes.modes_.reserve(records.size());
    for (const Record& record : records) modes.modes_.push_back(record.mode);
    return modes;
}

std::optional<std::uint32_t> StoredModes::at(std::size_t index) const {
    return index < modes_.size() ? modes_[index] : std::nullopt;
}

}  // namespace unpack
