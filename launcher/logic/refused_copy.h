// What the launcher remembers of a server copy of quarn.exe that failed its check value,
// so that the next start asks the server whether it still holds that copy instead of
// fetching it again: launcher/clone_refused.txt.
//
// The record names nothing but the copy (validators as the server sent them, its size,
// and a digest of the check value it failed); no path or address is ever taken from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace logic {

struct RefusedCopy {
    std::string checkDigest;  // SHA-256 (lower-case hex) of the check value it failed
    std::uint64_t size = 0;
    std::string etag;          // as the server sent it; may be empty
    std::string lastModified;  // as the server sent it; may be empty
};

// Lines ending in "\n": "quarn refused copy 1", "check HEX", "size N", then "etag VALUE"
// and "last-modified VALUE" for those the copy has.
std::string renderRefusedCopy(const RefusedCopy& copy);

// The record in `text`; nothing for anything else (another header, a line of another
// form, a validator that could not be sent back, neither validator).
std::optional<RefusedCopy> parseRefusedCopy(std::string_view text);

// The record of the installation at `path` (a regular file of at most a few KiB; a link
// is not followed); nothing when there is none or it cannot be used.
std::optional<RefusedCopy> readRefusedCopy(const std::wstring& path);

// Replaces the record at `path` in one step. False when it could not be written.
[[nodiscard]] bool writeRefusedCopy(const std::wstring& path, const RefusedCopy& copy);

// The digest a record keeps of `checkValue`.
std::string checkValueDigest(const std::string& checkValue);

}  // namespace logic
