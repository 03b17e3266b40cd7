#include "archive/raw_entry.h"

#include <libdeflate.h>

#include <algorithm>

namespace unpack {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncrypted = 1;

std::uint32_t little(const unsigned char* bytes, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

bool readableRaw(const DirectoryRecord& record) {
    if (record.flags & kEncrypted) return false;
    return record.method == kDeflated ||
           (record.method == kStored && record.compressedSize == record.size);
}

bool localHeaderAt(const ArchiveBytes& archive, const DirectoryRecord& record) {
    unsigned char signature[4];
    return archive.readAt(record.localHeaderOffset, signature, sizeof signature) &&
           little(signature, 4) == kLocalHeaderSignature;
}

RawEntryReader::RawEntryReader(const ArchiveBytes& archive)
    : archive_(archive), in_(kBlockSize), out_(kBlockSize) {}

RawEntryReader::~RawEntryReader() {
    if (inflaterReady_) inflateEnd(&inflater_);
}

RawEntryReader::Outcome RawEntryReader::damaged(const char* why) {
    damage_ = why;
    return Outcome::damaged;
}

RawEntryReader::Outcome RawEntryReader::read(const DirectoryRecord& record, const Sink& sink) {
    unsigned char header[kLocalHeaderSize];
    if (!archive_.readAt(record.localHeaderOffset, header, sizeof header) ||
        little(header, 4) != kLocalHeaderSignature) {
        return damaged("its local header is damaged");
    }
    const std::uint64_t dataAt = record.localHeaderOffset + kLocalHeaderSize +
                                 little(header + 26, 2) + little(header + 28, 2);
    if (dataAt > archive_.size() || record.compressedSize > archive_.size() - dataAt) {
        return damaged("its data runs past the end of the archive");
    }

    const bool deflated = record.method == kDeflated && record.compressedSize > 0;
    if (deflated) {
        const int status = inflaterReady_ ? inflateReset(&inflater_)
                                          : inflateInit2(&inflater_, -MAX_WBITS);  // raw DEFLATE
        if (status != Z_OK) return damaged("the inflater cannot be set up");
        inflaterReady_ = true;
    }
    std::uint32_t crc = 0;
    std::uint64_t unread = record.compressedSize;
    std::uint64_t produced = 0;
    bool ended = !deflated;
    const auto deliver = [&](const unsigned char* data, std::size_t size) {
        produced += size;
        crc = libdeflate_crc32(crc, data, size);  // several times zlib's speed
        return sink(data, size);
    };
    while (unread > 0) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(unread, kBlockSize));
        if (!archive_.readAt(dataAt + (record.compressedSize - unread), in_.data(), chunk)) {
            return damaged("its data cannot be read");
        }
        unread -= chunk;
        if (!deflated) {
            if (!deliver(in_.data(), chunk)) return Outcome::stopped;
            continue;
        }
        if (ended) return damaged("data follows the end of its compressed stream");
        inflater_.next_in = in_.data();
        inflater_.avail_in = static_cast<uInt>(chunk);
        do {
            inflater_.next_out = out_.data();
            inflater_.avail_out = static_cast<uInt>(out_.size());
            const int status = inflate(&inflater_, Z_NO_FLUSH);
            ended = status == Z_STREAM_END;
            const std::size_t size = out_.size() - inflater_.avail_out;
            // No progress with input and room left is as damaged as an error.
            if ((status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) ||
                (status == Z_BUF_ERROR && size == 0 && inflater_.avail_in > 0)) {
                return damaged("its compressed data is damaged");
            }
            if (produced + size > record.size) {
                return damaged("it holds more data than its header says");
            }
            if (size > 0 && !deliver(out_.data(), size)) return Outcome::stopped;
            if (ended && inflater_.avail_in > 0) {
                return damaged("data follows the end of its compressed stream");
            }
        } while (!ended && (inflater_.avail_in > 0 || inflater_.avail_out == 0));
    }
    if (!ended) return damaged("its compressed data ends early");
    if (produced != record.size) return damaged("it holds less data than its header says");
    if (crc != record.crc32) return damaged("its checksum does not match");
    return Outcome::whole;
}

}  // namespace unpack
