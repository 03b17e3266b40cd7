#include "publisher/file_list_maker.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

#include "launcher/common/read_buffer.h"
#include "publisher/progress.h"

namespace publisher {

namespace {

constexpr std::size_t kMaxName = 259;  // the launcher's buffer holds 260 with the terminator
// The fixed part behind a name: 4 bytes of CRC register, 4 of size, 8 unused.
constexpr std::size_t kRecordSize = 16;

// Writes the lowest byte first and drops what does not fit: 259 (0x0103) in two bytes becomes 03
// 01. A name length therefore has to stay below 65536.
void putLe(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Checks no bounds: the caller makes sure that `at + bytes` lies inside `in`. `bytes` is at most
// 4, the width of the result.
std::uint32_t getLe(const std::string& in, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

}  // namespace

// The comma operator sets `error` and returns false in one statement, a form used throughout. The
// "tha/" test is a plain substring search, so "matha/x.dat" is refused too.
bool checkFileListName(const std::string& name, std::string& error) {
    if (name.empty() || name.size() > kMaxName)
        return error = "\"" + name + "\": names in the file list hold 1 to 259 bytes", false;
    if (name.find('\\') != std::string::npos)
        return error = "\"" + name + "\": the launcher reads \"\\\" as a folder separator", false;
    // The launcher drops the first "tha/" of every name, so it would check another file.
    if (name.find("tha/") != std::string::npos)
        return error = "\"" + name + "\": the launcher drops \"tha/\" from names in the file list",
               false;
    return true;
}

namespace {

// XOR undoes itself, so the same function masks and unmasks. Input shorter than the mask, even
// empty, ends the loop early.
void applyMask(std::string& bytes, const Mask& mask) {
    for (std::size_t i = 0; i < mask.size() && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(static_cast<std::uint8_t>(bytes[i]) ^ mask[i]);
}

}  // namespace

bool fileCrcRegister(const std::filesystem::path& path, std::uint32_t& crc,
                     std::uint64_t* progressBytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return false;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    const common::ReadBuffer buffer(1 << 18);
    std::uint32_t standard = 0;
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0;) {
        standard = libdeflate_crc32(standard, buffer.data(), got);
        if (progressBytes) *progressBytes += got;
    }
    if (std::ferror(file.get())) return false;
    crc = ~standard;
    return true;
}

// The first pass checks the names and sums the sizes, so a bad name is refused before any file is
// read. When a later read fails, `entries` keeps the files done so far.
bool makeFileList(const std::vector<GameFile>& files, std::vector<FileListEntry>& entries,
                  std::string& error) {
    entries.clear();
    std::uint64_t total = 0;
    for (const auto& file : files) {
        if (!checkFileListName(file.name, error)) return false;
        total += file.size;
    }
    Progress progress("file list CRC", total);
    std::uint64_t done = 0;
    for (const auto& file : files) {
        // The cast keeps the size modulo 2^32: a file of 4 GiB + 5 bytes is listed with 5.
        FileListEntry entry{file.name, 0, static_cast<std::uint32_t>(file.size)};
        if (!fileCrcRegister(file.source, entry.crc, &done))
            return error = "cannot read " + file.source.string(), false;
        progress.set(done);
        entries.push_back(std::move(entry));
    }
    return true;
}

// Unlike makeFileList it checks no name, so callers have to rule out separately what
// checkFileListName refuses.
std::vector<FileListEntry> fileListOf(const std::vector<GameFile>& files) {
    std::vector<FileListEntry> entries;
    entries.reserve(files.size());
    for (const auto& file : files)
        entries.push_back({file.name, file.crc, static_cast<std::uint32_t>(file.size)});
    return entries;
}

// An entry "a" with CRC 1 and size 2 takes 19 bytes: 01 00, 61, 01 00 00 00, 02 00 00 00 and eight
// zeros. An empty name must not get here, as its length would read as the end of the list.
std::string serializeFileList(const std::vector<FileListEntry>& entries) {
    std::string raw;
    for (const auto& entry : entries) {
        putLe(raw, entry.name.size(), 2);
        raw += entry.name;
        putLe(raw, entry.crc, 4);
        putLe(raw, entry.size, 4);
        putLe(raw, 0, 8);
    }
    putLe(raw, 0, 2);
    return raw;
}

// `at` stands on the length field of the next entry. Bytes behind a terminator are ignored, and on
// false `entries` keeps what was read before the damage.
bool parseFileList(const std::string& raw, std::vector<FileListEntry>& entries,
                   std::string& error) {
    entries.clear();
    std::size_t at = 0;
    while (at + 2 <= raw.size()) {
        const std::size_t length = getLe(raw, at, 2);
        if (length == 0) return true;
        if (length > kMaxName)
            return error = "entry at byte " + std::to_string(at) + ": name longer than 259 bytes",
                   false;
        // Has to come before the fields are read, since getLe checks nothing. A 2-byte name needs
        // 2 + 2 + 16 = 20 bytes from `at`.
        if (at + 2 + length + kRecordSize > raw.size())
            return error = "entry at byte " + std::to_string(at) + " is cut short", false;
        FileListEntry entry;
        entry.name = raw.substr(at + 2, length);
        entry.crc = getLe(raw, at + 2 + length, 4);
        entry.size = getLe(raw, at + 6 + length, 4);
        entries.push_back(std::move(entry));
        at += 2 + length + kRecordSize;
    }
    // The loop ends with no byte or one byte left, and one byte cannot hold a length.
    if (at != raw.size()) return error = "the list ends inside a name length", false;
    return true;  // the launcher also stops at the end without a terminator
}

// The mask goes on last, over the compressed bytes, so unpackFileList has to take it off before
// inflating.
std::string packFileList(const std::string& raw, const Mask& mask) {
    z_stream stream{};
    // Negative window bits: raw DEFLATE, no zlib header or trailer.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string packed(deflateBound(&stream, raw.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);  // the bound guarantees it completes in one call
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    applyMask(packed, mask);
    return packed;
}

bool unpackFileList(const std::string& packed, const Mask& mask, std::string& raw,
                    std::string& error) {
    std::string input = packed;
    applyMask(input, mask);
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return error = "cannot start the decoder", false;
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    raw.clear();
    char window[1 << 15];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(window);
        stream.avail_out = sizeof window;
        status = inflate(&stream, Z_NO_FLUSH);
        raw.append(window, sizeof window - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
        if (raw.size() > kMaxFileListBytes) {
            inflateEnd(&stream);
            return error = "unpacks to more than the 64 MiB the launcher takes", false;
        }
    }
    const bool complete = status == Z_STREAM_END;
    inflateEnd(&stream);
    if (!complete)
        return error = status == Z_DATA_ERROR ? "not a DEFLATE stream (wrong mask?)"
                                              : "the DEFLATE stream is cut short",
               false;
    return true;  // like the launcher, nothing after the final block is read
}

// Takes two digits per byte in either case: "5A" gives 5, then 5 * 16 + 10 = 0x5A. A bad digit
// returns false with the bytes before it already written to `mask`.
bool parseMask(const std::string& hex, Mask& mask) {
    if (hex.size() != 8) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        unsigned value = 0;
        for (char c : hex.substr(2 * i, 2)) {
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= c - '0';
            else if (c >= 'a' && c <= 'f')
                value |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                value |= c - 'A' + 10;
            else
                return false;
        }
        mask[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

}  // namespace publisher
