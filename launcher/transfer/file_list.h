// The file list of the integrity check, as unpacked from the server's FileInfo.dat:
// entries of a 2-byte little-endian name length (0 ends the list), the name in the
// narrow encoding with "\" or "/" as separators, and a 16-byte record.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FileInfoRecord {
    std::uint32_t crc = 0;   // CRC-32 register after the whole file (see crc32.h)
    std::uint32_t size = 0;  // low 32 bits of the file size
};

// Relative path ("/" separators) -> what the file must look like.
using FileList = std::unordered_map<std::wstring, FileInfoRecord>;

namespace file_list {

// The longest name an entry may carry (the format's 260-byte buffer with terminator).
inline constexpr std::size_t kMaxNameLength = 259;

struct Reading {
    FileList files;
    // Entries refused, in list order, as printable text: names that would leave the
    // installation, names too long for the format, and an entry cut short by the end
    // of the list. None of them is ever opened or downloaded.
    std::vector<std::wstring> badEntries;
};

// Reads entries until the terminator, the end of `bytes`, or `running` answering
// false (asked before each entry). A path listed again replaces the earlier record
// with size 0, so a non-empty file under it never passes. An over-long name is skipped
// (its length still frames the list); an entry cut short ends the reading.
Reading read(std::span<const std::uint8_t> bytes, const std::function<bool()>& running);

// The installation-relative path an entry names: "\" becomes "/", the text is widened,
// and the first "tha/" is removed. Empty when the bytes are not valid text.
std::wstring listedPath(std::string_view name);

// True when `path` (as listedPath gives it) stays inside the installation directory:
// not empty, not absolute, no drive prefix, no ".." component.
bool staysInside(const std::wstring& path);

}  // namespace file_list
