// The packed form of the file list: a raw DEFLATE stream whose first four bytes are
// XOR-masked with a constant shared with the server's packer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace transfer {

using FileListMask = std::array<std::uint8_t, 4>;

// The longest unpacked list taken. A game of 200,000 files lists about 16 MB (80 bytes
// an entry); even with every name at the longest the format allows (259 bytes) such a
// list needs 55 MB. Anything longer is not a list of ours: a DEFLATE bomb unpacks to
// a thousand times its size and must not fill the disk or, read back, the memory.
inline constexpr std::uint64_t kMaxUnpackedList = std::uint64_t{64} << 20;

enum class UnpackStatus {
    complete,     // the stream ended with its final block and every byte was written;
                  // whatever the source holds after that block is left unread
    noSource,     // the source cannot be opened
    noTarget,     // the target cannot be created (see `reason`)
    notDeflate,   // a block that cannot be decoded
    cutShort,     // the source ended before the final block (an empty source too)
    tooLarge,     // the stream unpacks to more than the limit
    writeFailed,  // writing the target failed (see `diskFull`, `reason`)
    stopped,      // `running` answered false
};

struct UnpackResult {
    UnpackStatus status = UnpackStatus::noSource;
    // Bytes the whole unpacked list holds: after a failed write too, as the decoding
    // goes on without writing to learn what the list would need.
    std::uint64_t unpackedBytes = 0;
    bool diskFull = false;  // the create or a write failed for want of space
    std::string reason;     // the system's words for a failed create or write
};

// Unpacks `source` into `target` (created afresh; a read-only target is made writable
// first), at most `limit` bytes. Asks `running` before each 32 KiB piece, so that a
// shutdown does not wait for a long list. Whatever the outcome, the target may hold
// part of the list: the caller removes it.
[[nodiscard]] UnpackResult unpackFile(const std::wstring& source, const std::wstring& target,
                                      const FileListMask& mask,
                                      const std::function<bool()>& running,
                                      std::uint64_t limit = kMaxUnpackedList);

}  // namespace transfer
