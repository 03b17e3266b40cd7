#include "launcher/transfer/received_bytes.h"

#include <algorithm>

namespace transfer {

std::int64_t ReceivedBytes::shown(const TorrentCounts& counts) {
    const std::int64_t good = counts.received - counts.failed - counts.redundant;
    if (counts.received <= 0) {
        // Still checking what stands on disk, or waiting for the first byte.
        onDisk_ = counts.done;
        return std::max<std::int64_t>(counts.done, 0);
    }
    const std::int64_t estimate = std::max(counts.done, onDisk_ + std::max<std::int64_t>(good, 0));
    return std::clamp<std::int64_t>(estimate, 0, std::max<std::int64_t>(counts.wanted, 0));
}

}  // namespace transfer
