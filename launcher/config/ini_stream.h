// Reading a large INI file a line at a time, under the same rules as the property-tree
// reader that reads the other configuration files: blanks around lines, names and
// values trimmed (ASCII blanks); lines starting with ";" or "#" are comments; "[name]"
// opens a section (text after the first "]" is ignored, a section without keys is
// dropped again); every other line needs a "=" after a key; a duplicate section name
// or a duplicate key in one section refuses the file. Names are case-sensitive.
//
// Unlike the tree reader it holds no tree: the caller keeps what it needs, and the
// duplicate rules cost a few bytes a name (a 64-bit hash, checked exactly only when
// two hashes meet). Memory therefore follows the file's line count, not its bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace config {

struct IniLimits {
    std::size_t maxLine;    // a longer line (without its line end) refuses the file
    std::uint64_t maxSize;  // a larger file is refused
};

enum class IniStatus {
    ok,
    unreadable,  // not a regular file, no access, a read error
    malformed,   // a rule above is broken
    lineTooLong,
    tooLarge,
    stopped,  // `running` answered false
};

struct IniOutcome {
    IniStatus status = IniStatus::ok;
    std::uint64_t line = 0;  // the line that broke a rule or was too long (from 1)
};

// A key as the file gives it; `section` is null for a key before the first section.
struct IniKey {
    const std::string* section;
    std::string_view key;
    std::string_view value;
};

// Reads up to `capacity` bytes into `buffer`: the count, 0 at the end, -1 on an error.
using IniRead = std::function<std::int64_t(char* buffer, std::size_t capacity)>;
// A reading of the bytes from their first one; an empty function when they cannot be
// read. It may be asked twice: the duplicate rules sometimes need a second pass.
using IniSource = std::function<IniRead()>;

// Hands every key of `source` to `onKey`, in order. Asks `running` every few thousand
// lines. Keys handed over before a failure are part of a refused file: the caller
// drops them.
[[nodiscard]] IniOutcome readIniKeys(const IniSource& source, const IniLimits& limits,
                                     const std::function<void(const IniKey&)>& onKey,
                                     const std::function<bool()>& running);

// The regular file at `path` as a source, read a piece at a time.
IniSource iniFileSource(const std::wstring& path);

// Text in memory as a source; the text must outlive every reading.
IniSource iniTextSource(std::string_view text);

// readIniKeys over iniFileSource(path).
[[nodiscard]] IniOutcome readIniKeys(const std::wstring& path, const IniLimits& limits,
                                     const std::function<void(const IniKey&)>& onKey,
                                     const std::function<bool()>& running);

}  // namespace config
