// The player's hold over the launcher's own HTTP transfers: a pause and a download
// speed limit, read by every transfer as it runs. The torrent engine takes the same
// wishes through its own calls (torrentThread::setPaused, setRateLimits).
#pragma once

#include <atomic>
#include <cstdint>

namespace transfer {

// One per process (transferGate()); every member may be used from any thread.
class TransferGate {
public:
    void setPaused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_.load(); }
    // Bytes per second; 0: no limit.
    void setDownloadLimit(std::uint64_t bytesPerSecond) { downloadLimit_ = bytesPerSecond; }
    std::uint64_t downloadLimit() const { return downloadLimit_.load(); }

private:
    std::atomic<bool> paused_{false};
    std::atomic<std::uint64_t> downloadLimit_{0};
};

TransferGate& transferGate();

}  // namespace transfer
