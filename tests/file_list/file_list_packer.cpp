/*
 * Turns file bytes into a packed file list in steps. Bytes become an entry of name, CRC register
 * and size, entries are laid end to end as little-endian records, and the result is compressed as
 * raw DEFLATE with its first bytes XORed by a mask. No state is kept between calls, and a zlib
 * failure while packing is thrown.
 */
#include "tests/file_list/file_list_packer.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_list {
namespace {

void putLittle(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::uint32_t crcRegister(const std::string& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    // zlib inverts the register at the end; inverting again gives the raw register. Empty input
    // thus yields 0xFFFFFFFF, the default of Entry::crc.
    return ~static_cast<std::uint32_t>(crc);
}

Entry entryFor(std::string name, const std::string& bytes) {
    return {std::move(name), crcRegister(bytes), static_cast<std::uint32_t>(bytes.size())};
}

std::vector<Entry> entriesForFolder(const std::filesystem::path& root) {
    std::vector<Entry> entries;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        const std::string name = item.path().lexically_relative(root).generic_string();
        entries.push_back(entryFor(name, readFile(item.path())));
    }
    return entries;
}

std::string unpacked(const std::vector<Entry>& entries, bool terminator) {
    std::string out;
    for (const Entry& entry : entries) {
        putLittle(out, entry.name.size(), 2);
        out += entry.name;
        putLittle(out, entry.crc, 4);
        putLittle(out, entry.size, 4);
        // Eight zero bytes fill the record to 16: an entry named a.txt takes 2 + 5 + 16 = 23
        // bytes.
        putLittle(out, 0, 8);
    }
    if (terminator) putLittle(out, 0, 2);
    return out;
}

std::string pack(const std::string& unpacked, const std::array<std::uint8_t, 4>& mask, int level,
                 int strategy) {
    z_stream stream{};
    // Negative window bits leave out the zlib header and checksum, so the mask falls on DEFLATE
    // data itself.
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, unpacked.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(unpacked.data()));
    stream.avail_in = static_cast<uInt>(unpacked.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    // Output can be shorter than the mask: an empty input packs to two bytes at the default level.
    for (std::size_t i = 0; i < mask.size() && i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ mask[i]);
    return out;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace test_list
