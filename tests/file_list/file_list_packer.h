// Builds file lists the way the publisher does, for tests and benchmarks: entries of
// name length, name and 16-byte record; packed as raw DEFLATE with the first four
// bytes masked.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_list {

struct Entry {
    std::string name;  // as listed: "\" or "/" separators, any bytes
    std::uint32_t crc = 0xFFFFFFFFu;
    std::uint32_t size = 0;
};

// The CRC register of `bytes` computed with zlib (independent of the launcher's kernel).
std::uint32_t crcRegister(const std::string& bytes);

// The entry a file's bytes give under `name`.
Entry entryFor(std::string name, const std::string& bytes);

// Every regular file below `root`, named relative to it with "/" separators.
std::vector<Entry> entriesForFolder(const std::filesystem::path& root);

// The unpacked list; a terminating zero length follows the entries when asked.
std::string unpacked(const std::vector<Entry>& entries, bool terminator = true);

// Packs `unpacked` as raw DEFLATE (zlib `level` and `strategy`) and masks it.
std::string pack(const std::string& unpacked, const std::array<std::uint8_t, 4>& mask,
                 int level = 6, int strategy = 0);

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

}  // namespace test_list
