// How far a torrent's download has come by the bytes that arrived, for the progress the
// player sees. The library counts a block as done only once the request it belongs to
// has arrived whole, and a web seed asks for up to 16 MiB in one request: under a speed
// limit of 2 MiB/s the count stands still for eight seconds and then leaps. The payload
// received grows with every read from the socket.
// Plain data, one per torrent; the owner serialises access.
#pragma once

#include <cstdint>

namespace transfer {

// The library's counts of one torrent at one poll.
struct TorrentCounts {
    std::int64_t done = 0;       // bytes of blocks complete and checked or being written
    std::int64_t wanted = 0;     // bytes the torrent wants in all
    std::int64_t received = 0;   // payload bytes received since it was added
    std::int64_t failed = 0;     // of those, bytes of pieces that failed their check
    std::int64_t redundant = 0;  // ... bytes received twice
};

class ReceivedBytes {
public:
    // The bytes to show as done: what stood on disk before the first payload byte,
    // plus the good payload received since, never below the library's own count nor
    // above what is wanted.
    std::int64_t shown(const TorrentCounts& counts);

private:
    std::int64_t onDisk_ = 0;  // done at the last poll before any payload arrived
};

}  // namespace transfer
