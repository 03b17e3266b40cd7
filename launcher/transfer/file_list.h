// The file list of the integrity check, as unpacked from the server's FileInfo.dat:
// entries of a 2-byte little-endian name length (0 ends the list), the name in the
// list's code page (listCodePage()) with "\" or "/" as separators, and a 16-byte record.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/transfer/listed_files.h"

namespace transfer {

namespace file_list {

// The longest name an entry may carry (the format's 260-byte buffer with terminator).
inline constexpr std::size_t kMaxNameLength = 259;

// Refused entries kept for the log; the rest are only counted.
inline constexpr std::size_t kKeptBadEntries = 100;

enum class End {
    terminator,  // a zero length: the list is whole
    unmarked,    // the bytes ended between two entries (or held none): whole as well, as
                 // a list read up to its end has always been taken
    cutShort,    // the bytes ended inside an entry
    readError,   // the list could not be read to its end
    stopped,     // `running` answered false
};

struct Reading {
    FileList files;
    // Entries refused, in list order, as printable text: names that would leave the
    // installation and names too long for the format. None of them is ever opened or
    // downloaded. The first kKeptBadEntries are kept, `badEntryCount` counts them all.
    std::vector<std::wstring> badEntries;
    std::uint64_t badEntryCount = 0;
    // Of those, the entries whose names are not text of the list's code page: files the
    // list meant to be checked but that nobody can name.
    std::uint64_t undecodableCount = 0;
    End end = End::terminator;
};

// Reads up to `capacity` bytes into `buffer`: the count, 0 at the end, -1 on an error.
using ReadPiece = std::function<std::int64_t(std::uint8_t* buffer, std::size_t capacity)>;

// The code page of the names in a server's list: the build's setting, else the
// system's ANSI code page.
unsigned listCodePage();

// Reads entries from `source` until the terminator, the end of the bytes, or `running`
// answering false (asked before each entry). Only what the entries need is held: the
// bytes pass through a buffer of a few pages. A path listed again replaces the earlier
// record with size 0, so a non-empty file under it never passes. An over-long name is
// skipped (its length still frames the list).
// Names are decoded from `codePage`.
[[nodiscard]] Reading read(const ReadPiece& source, const std::function<bool()>& running,
                           unsigned codePage = listCodePage());

// The same over bytes in memory.
[[nodiscard]] Reading read(std::span<const std::uint8_t> bytes,
                           const std::function<bool()>& running,
                           unsigned codePage = listCodePage());

// The same over the regular file at `path`; readError when it cannot be opened.
[[nodiscard]] Reading readFile(const std::wstring& path, const std::function<bool()>& running,
                               unsigned codePage = listCodePage());

// The installation-relative path an entry names: "\" becomes "/", the text is widened
// from UTF-8 when it is UTF-8, else from `codePage`, and the first "tha/" is removed.
// Empty when the bytes are text of neither.
std::wstring listedPath(std::string_view name, unsigned codePage = listCodePage());

// True when `path` (as listedPath gives it) stays inside the installation directory:
// not empty, not absolute, no drive prefix, no ".." component.
bool staysInside(std::wstring_view path);

}  // namespace file_list

}  // namespace transfer
