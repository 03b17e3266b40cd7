// Hashes a step's archive while it downloads: from its start, as far as the pieces
// finished in order reach, so that the pause after the download only hashes the rest.
// A piece the torrent counts as finished has been written and checked, so the bytes up
// to there stand in the file as they will stay.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/logic/update_step_outside.h"

namespace logic {

// One archive, from one thread (the logic thread); the hashing runs on a thread of its
// own, started by the first advance(). Destroying it stops that thread.
class ArchiveHasher {
public:
    ArchiveHasher(std::wstring path, bool withSha256)
        : path_(std::move(path)), withSha256_(withSha256) {}
    ~ArchiveHasher();
    ArchiveHasher(const ArchiveHasher&) = delete;
    ArchiveHasher& operator=(const ArchiveHasher&) = delete;

    const std::wstring& path() const { return path_; }
    bool withSha256() const { return withSha256_; }

    // The first `bytes` of the archive are final. Never goes back.
    void advance(std::int64_t bytes);
    // Bytes hashed so far (for a measure of how far it is ahead).
    std::int64_t hashed() const { return hashed_.load(); }
    // The whole archive is final: hashing goes on to its end.
    void finish();
    // Waits for the hashing that finish() asked for and gives the digests; unread when
    // the archive could not be read, or no thread could be had.
    ArchiveHash result();

private:
    void work();

    const std::wstring path_;
    const bool withSha256_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t ready_ = 0;
    bool finishing_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<std::int64_t> hashed_{0};  // also read between reads, without the lock
    bool done_ = false;
    ArchiveHash hash_;
    std::thread thread_;
};

}  // namespace logic
