// The player's speed limit, kept per installation in launcher/speed_limit.cfg: one line,
// the download and the upload limit in bytes per second as decimal numbers with one
// blank between them ("2097152 0"), 0 meaning none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/replace_file.h"

namespace config {

struct SpeedLimit {
    std::uint64_t download = 0;  // bytes per second; 0: none
    std::uint64_t upload = 0;
    bool operator==(const SpeedLimit&) const = default;
};

inline constexpr wchar_t kSpeedLimitFile[] = L"launcher/speed_limit.cfg";

// The limit the text states; empty when it is not exactly one such line (a line end
// after it is allowed, "\r\n" too).
std::optional<SpeedLimit> parseSpeedLimit(std::string_view text);
std::string renderSpeedLimit(const SpeedLimit& limit);

// The limit kept at `path`. No file means no limit, silently; anything else that is not
// such a file (a folder, a FIFO, a link, which is never followed, a large file, garbage)
// is no limit too, and `problem` says why it was not used.
SpeedLimit readSpeedLimit(const std::wstring& path, std::string& problem);

// Replaces the file at `path` in one step; false (the old file kept) when it cannot.
[[nodiscard]] bool writeSpeedLimit(const std::wstring& path, const SpeedLimit& limit,
                                   platform::WriteFailure* failure = nullptr);

}  // namespace config
