#include "archive/zip_directory.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "archive/archive_path.h"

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
    explicit ArchiveFile(const char* path) : in_(openArchiveStream(path)) {
        if (in_.seekg(0, std::ios::end)) size_ = static_cast<std::uint64_t>(in_.tellg());
    }
    std::uint64_t size() const { return size_; }

    // Exactly `count` bytes at `offset`, or false.
    [[nodiscard]] bool readAt(std::uint64_t offset, std::uint64_t count, std::string& out) {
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
    std::uint64_t recordedStart = 0;  // where the end record says it starts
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
        std::uint64_t recordedStart = little(tail, at + 16, 4);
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
            recordedStart = little(zip64, 48, 8);
        }
        if (size > recordAt) return std::nullopt;
        return Directory{recordAt - size, size, recordedStart};
    }
    return std::nullopt;
}

// The sizes and the local header offset: the 32-bit fields, or the ZIP64 extra field
// for those that are saturated. False when a saturated one is missing from it.
bool readWideFields(const std::string& header, std::size_t at, std::size_t extraAt,
                    std::size_t extraSize, DirectoryRecord& record) {
    record.size = little(header, at + 24, 4);
    record.compressedSize = little(header, at + 20, 4);
    record.localHeaderOffset = little(header, at + 42, 4);
    std::uint64_t* const wide[] = {&record.size, &record.compressedSize, &record.localHeaderOffset};
    bool saturated = false;
    for (std::uint64_t* field : wide) saturated = saturated || *field == kSizeInZip64Extra;
    if (!saturated) return true;
    for (std::size_t field = extraAt; field + 4 <= extraAt + extraSize;) {
        const std::size_t length = little(header, field + 2, 2);
        if (little(header, field, 2) == kZip64ExtraId) {
            // Its values appear only for the saturated fields, in this order.
            std::size_t value = field + 4;
            for (std::uint64_t* wideField : wide) {
                if (*wideField != kSizeInZip64Extra) continue;
                if (value + 8 > field + 4 + length || value + 8 > extraAt + extraSize) {
                    return false;
                }
                *wideField = little(header, value, 8);
                value += 8;
            }
            return true;
        }
        field += 4 + length;
    }
    return false;
}

std::vector<DirectoryRecord> readRecords(const std::string& directory) {
    std::vector<DirectoryRecord> records;
    for (std::size_t at = 0; at + kCentralHeaderSize <= directory.size();) {
        if (little(directory, at, 4) != kCentralHeaderSignature) break;
        const std::size_t nameSize = little(directory, at + 28, 2);
        const std::size_t extraSize = little(directory, at + 30, 2);
        const std::size_t commentSize = little(directory, at + 32, 2);
        const std::size_t end = at + kCentralHeaderSize + nameSize + extraSize + commentSize;
        if (end > directory.size()) break;
        DirectoryRecord record;
        if (!readWideFields(directory, at, at + kCentralHeaderSize + nameSize, extraSize, record)) {
            break;  // the order of what follows is unknown
        }
        record.flags = static_cast<std::uint16_t>(little(directory, at + 8, 2));
        record.method = static_cast<std::uint16_t>(little(directory, at + 10, 2));
        record.crc32 = static_cast<std::uint32_t>(little(directory, at + 16, 4));
        record.nameKey =
            entryNameKey(std::string_view(directory).substr(at + kCentralHeaderSize, nameSize));
        const unsigned host = static_cast<unsigned char>(directory[at + 5]);
        const auto mode = static_cast<std::uint32_t>(little(directory, at + 38, 4) >> 16);
        if (host == kHostUnix && mode != 0) record.mode = mode;
        records.push_back(record);
        at = end;
    }
    return records;
}

}  // namespace

std::uint64_t entryNameKey(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c == '\\' ? '/' : c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::vector<DirectoryRecord> readZipDirectory(const char* path) {
    ArchiveFile file(path);
    const std::optional<Directory> directory = findDirectory(file);
    std::string bytes;
    if (!directory || !file.readAt(directory->start, directory->size, bytes)) return {};

    std::vector<DirectoryRecord> records = readRecords(bytes);
    // Data in front of the archive (the program part of a self-extracting archive) moves every
    // entry by as much as it moves the directory.
    const std::uint64_t shift = directory->start - directory->recordedStart;
    for (DirectoryRecord& record : records) record.localHeaderOffset += shift;
    // libarchive walks its entries by local header offset and keeps only the first
    // entry it met for an offset; doing the same keeps both lists in step.
    const auto byOffset = [](const DirectoryRecord& a, const DirectoryRecord& b) {
        return a.localHeaderOffset < b.localHeaderOffset;
    };
    std::stable_sort(records.begin(), records.end(), byOffset);
    records.erase(std::unique(records.begin(), records.end(),
                              [](const DirectoryRecord& a, const DirectoryRecord& b) {
                                  return a.localHeaderOffset == b.localHeaderOffset;
                              }),
                  records.end());
    return records;
}

}  // namespace unpack
