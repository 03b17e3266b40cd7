#include "publisher/zip_writer.h"

#include <algorithm>
#include <chrono>

namespace publisher {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kVersion = 20;       // deflate, folders
constexpr std::uint16_t kZip64Version = 45;  // 8-byte sizes and offsets
constexpr std::uint16_t kMadeOnUnix = 3 << 8;
constexpr std::uint16_t kSizesAfterData = 0x0008;
constexpr std::uint16_t kUtf8Name = 0x0800;
constexpr std::uint32_t kSaturated = 0xffffffff;
// Deflate may grow incompressible bytes a little: an entry this large gets 8-byte sizes
// before its compressed size could pass 32 bits.
constexpr std::uint64_t kWideEntry = 0xff000000;

void little(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// DOS date (high half) and time (low half) of `seconds` since 1970, in UTC.
std::uint32_t dosTime(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds time{duration<std::int64_t>(seconds)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::seconds> clock{time - day};
    const int year = std::clamp(static_cast<int>(date.year()), 1980, 2107);
    const std::uint32_t dosDate = static_cast<std::uint32_t>(year - 1980) << 9 |
                                  static_cast<unsigned>(date.month()) << 5 |
                                  static_cast<unsigned>(date.day());
    const std::uint32_t dosClock = static_cast<std::uint32_t>(clock.hours().count()) << 11 |
                                   static_cast<std::uint32_t>(clock.minutes().count()) << 5 |
                                   static_cast<std::uint32_t>(clock.seconds().count()) / 2;
    return dosDate << 16 | dosClock;
}

// The extended time (modification time, UTC) and Unix owner (root) fields.
std::string commonFields(std::uint32_t mtime) {
    std::string extra;
    little(extra, 0x5455, 2);
    little(extra, 5, 2);
    extra.push_back(1);  // the modification time follows
    little(extra, mtime, 4);
    little(extra, 0x7875, 2);
    little(extra, 11, 2);
    extra += std::string("\x01\x04\0\0\0\0\x04\0\0\0\0", 11);
    return extra;
}

bool nonAscii(const std::string& name) {
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

bool ZipWriter::put(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) return false;
    written_ += bytes.size();
    return true;
}

bool ZipWriter::begin(Record record) {
    record.offset = written_;
    const std::uint16_t flags =
        (record.folder ? 0 : kSizesAfterData) | (nonAscii(record.name) ? kUtf8Name : 0);
    std::string extra;
    if (record.wide) {
        little(extra, 0x0001, 2);
        little(extra, 16, 2);
        little(extra, record.size, 8);
        little(extra, 0, 8);  // the compressed size follows the data
    }
    extra += commonFields(record.mtime);
    std::string header;
    little(header, kLocalSignature, 4);
    little(header, record.wide ? kZip64Version : kVersion, 2);
    little(header, flags, 2);
    little(header, record.folder ? 0 : 8, 2);
    little(header, record.dosTime, 4);
    little(header, 0, 4);  // CRC-32: after the data
    little(header, record.wide ? kSaturated : 0, 4);
    little(header, record.wide ? kSaturated : record.size, 4);
    little(header, record.name.size(), 2);
    little(header, extra.size(), 2);
    header += record.name;
    header += extra;
    records_.push_back(std::move(record));
    return put(header);
}

bool ZipWriter::folder(const std::string& name, std::int64_t mtime, unsigned mode) {
    Record record;
    record.name = name;
    record.dosTime = dosTime(mtime);
    record.mtime = static_cast<std::uint32_t>(mtime);
    record.externalAttributes = (0040000u | (mode & 07777u)) << 16;
    record.folder = true;
    return begin(std::move(record));
}

bool ZipWriter::beginFile(const std::string& name, std::int64_t mtime, unsigned mode,
                          std::uint64_t size) {
    Record record;
    record.name = name;
    record.dosTime = dosTime(mtime);
    record.mtime = static_cast<std::uint32_t>(mtime);
    record.externalAttributes = (0100000u | (mode & 07777u)) << 16;
    record.size = size;
    record.wide = size >= kWideEntry;
    return begin(std::move(record));
}

bool ZipWriter::data(std::string_view compressed) {
    records_.back().compressedSize += compressed.size();
    return put(compressed);
}

bool ZipWriter::endFile(std::uint32_t crc) {
    Record& record = records_.back();
    record.crc = crc;
    const int sizeBytes = record.wide ? 8 : 4;
    std::string descriptor;
    little(descriptor, kDescriptorSignature, 4);
    little(descriptor, crc, 4);
    little(descriptor, record.compressedSize, sizeBytes);
    little(descriptor, record.size, sizeBytes);
    return put(descriptor);
}

bool ZipWriter::finish() {
    const std::uint64_t start = written_;
    for (const Record& record : records_) {
        // ZIP64 carries, in this order, each field that does not fit its 32 bits.
        std::string wide;
        const bool wideSizes = record.wide;
        const bool wideOffset = record.offset >= kSaturated;
        if (wideSizes) little(wide, record.size, 8), little(wide, record.compressedSize, 8);
        if (wideOffset) little(wide, record.offset, 8);
        std::string extra;
        if (!wide.empty()) {
            little(extra, 0x0001, 2);
            little(extra, wide.size(), 2);
            extra += wide;
        }
        extra += commonFields(record.mtime);
        const std::uint16_t version = wide.empty() ? kVersion : kZip64Version;
        const std::uint16_t flags =
            (record.folder ? 0 : kSizesAfterData) | (nonAscii(record.name) ? kUtf8Name : 0);
        std::string header;
        little(header, kCentralSignature, 4);
        little(header, kMadeOnUnix | version, 2);
        little(header, version, 2);
        little(header, flags, 2);
        little(header, record.folder ? 0 : 8, 2);
        little(header, record.dosTime, 4);
        little(header, record.crc, 4);
        little(header, wideSizes ? kSaturated : record.compressedSize, 4);
        little(header, wideSizes ? kSaturated : record.size, 4);
        little(header, record.name.size(), 2);
        little(header, extra.size(), 2);
        little(header, 0, 2);  // comment
        little(header, 0, 2);  // disk
        little(header, 0, 2);  // internal attributes
        little(header, record.externalAttributes, 4);
        little(header, wideOffset ? kSaturated : record.offset, 4);
        header += record.name;
        header += extra;
        if (!put(header)) return false;
    }
    const std::uint64_t size = written_ - start;
    const std::uint64_t entries = records_.size();
    const bool wide = entries >= 0xffff || size >= kSaturated || start >= kSaturated;
    std::string end;
    if (wide) {
        const std::uint64_t at = written_;
        little(end, kZip64EndSignature, 4);
        little(end, 44, 8);  // the record's size after this field
        little(end, kMadeOnUnix | kZip64Version, 2);
        little(end, kZip64Version, 2);
        little(end, 0, 4);
        little(end, 0, 4);
        little(end, entries, 8);
        little(end, entries, 8);
        little(end, size, 8);
        little(end, start, 8);
        little(end, kZip64LocatorSignature, 4);
        little(end, 0, 4);
        little(end, at, 8);
        little(end, 1, 4);
    }
    little(end, kEndSignature, 4);
    little(end, 0, 4);  // this disk, the directory's disk
    little(end, std::min<std::uint64_t>(entries, 0xffff), 2);
    little(end, std::min<std::uint64_t>(entries, 0xffff), 2);
    little(end, std::min<std::uint64_t>(size, kSaturated), 4);
    little(end, std::min<std::uint64_t>(start, kSaturated), 4);
    little(end, 0, 2);  // comment
    return put(end);
}

}  // namespace publisher
