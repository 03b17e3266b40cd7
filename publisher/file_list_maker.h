// The packed file list (FileInfo.dat) the launcher's file check downloads.
//
// Unpacked, it is a run of entries: a 2-byte little-endian name length, the name (narrow
// text, "/" separators, no terminator), the CRC register of the file (4 bytes: the CRC-32
// register after all bytes, started at 0xFFFFFFFF and not inverted at the end), its size
// (4 bytes) and 8 unused bytes; a length of 0 ends the list. Packed, it is that run as a
// raw DEFLATE stream whose first four bytes are XOR-masked.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "publisher/game_folder.h"

namespace publisher {

using Mask = std::array<std::uint8_t, 4>;

// The launcher refuses a file list that unpacks to more than this, or is larger packed.
inline constexpr std::size_t kMaxFileListBytes = std::size_t{64} << 20;

struct FileListEntry {
    std::string name;
    std::uint32_t crc = 0;   // the register as stored
    std::uint32_t size = 0;  // low 32 bits, which is what the launcher compares
};

// The register the launcher computes over the file: the complement of its CRC-32.
[[nodiscard]] bool fileCrcRegister(const std::filesystem::path& path, std::uint32_t& crc,
                                   std::uint64_t* progressBytes = nullptr);

// Entries for `files`, with progress. False with a reason for a file that cannot be read
// or a name the launcher would read differently (too long, a "\", a "tha/" it strips).
[[nodiscard]] bool makeFileList(const std::vector<GameFile>& files,
                                std::vector<FileListEntry>& entries, std::string& error);

// False with a reason for a name the launcher would read differently.
[[nodiscard]] bool checkFileListName(const std::string& name, std::string& error);

// Entries for files whose CRC register is known already (GameFile::crc).
std::vector<FileListEntry> fileListOf(const std::vector<GameFile>& files);

std::string serializeFileList(const std::vector<FileListEntry>& entries);
[[nodiscard]] bool parseFileList(const std::string& raw, std::vector<FileListEntry>& entries,
                                 std::string& error);

std::string packFileList(const std::string& raw, const Mask& mask);
// False with a reason for anything the launcher would refuse, a list that unpacks to
// more than kMaxFileListBytes included (a DEFLATE bomb is stopped there). Bytes after the
// final block are ignored, as the launcher ignores them.
[[nodiscard]] bool unpackFileList(const std::string& packed, const Mask& mask, std::string& raw,
                                  std::string& error);

// "5AC3963E" to bytes; false unless exactly eight hex digits.
[[nodiscard]] bool parseMask(const std::string& hex, Mask& mask);

}  // namespace publisher
