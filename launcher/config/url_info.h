// The update server's list of update steps (urlinfo_new.ini).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/config/update_entry.h"

namespace config {

// More steps than any release history will have; a larger updateindex is taken for a
// damaged or hostile file rather than an instruction to allocate that many records.
inline constexpr int kMaxUpdateSteps = 100000;

// A line longer than this refuses the list. The longest values are addresses (servers
// and browsers stop near 2 KB) and check values (684 characters for a 4096-bit key); a
// longer line is not a list of ours, and refusing it keeps one value from costing
// more than its bytes.
inline constexpr std::size_t kMaxUrlInfoLine = 4096;

// A larger list is refused. A release history of thousands of steps lists a few
// megabytes; the bound keeps the memory of a list of tiny lines (16 bytes a name for
// the duplicate rules) small.
inline constexpr std::uint64_t kMaxUrlInfoSize = std::uint64_t{16} << 20;

// Reads the file at `path` (narrow, the platform's encoding) a line at a time, keeping
// only the values of the steps. Returns the steps in file order: one record per step
// 1..updateindex, with defaults for a missing section or key. Empty when the file
// cannot be read (not a regular file, a read error), is not well-formed INI (a line
// without "=", duplicate sections or keys ...), has a line longer than kMaxUrlInfoLine
// or more than kMaxUrlInfoSize bytes, lists more than kMaxUpdateSteps steps, or when
// `running` answers false meanwhile; `problem` then says which, in words.
std::optional<std::vector<UpdateEntry>> readUrlInfo(const std::string& path,
                                                    std::string* problem = nullptr,
                                                    const std::function<bool()>& running = {});

// The same over the list's bytes in memory. The file reader and this one share every
// rule; only where the bytes come from differs.
std::optional<std::vector<UpdateEntry>> readUrlInfoText(std::string_view list,
                                                        std::string* problem = nullptr,
                                                        const std::function<bool()>& running = {});

// The integer rule of the server's INI files: the whole trimmed text is a decimal
// integer with an optional sign that fits 32 bits; anything else gives `fallback`.
int iniInteger(const std::string& text, int fallback);

}  // namespace config
