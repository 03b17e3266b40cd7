// .torrent files for step archives.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace publisher {

struct TorrentOptions {
    std::int64_t creationDate = 0;               // seconds since 1970; 0 leaves the date out
    unsigned threads = 1;                        // pieces hashed at once
    std::atomic<std::uint64_t>* done = nullptr;  // bytes hashed; else a progress line
    // Tracker announce URLs (http://, https:// or udp://), each a tier of its own in
    // this order: a client asks the first and moves on when it fails.
    std::vector<std::string> trackers;
};

// Writes a single-file torrent of `archive` (named after the archive's file name, BitTorrent
// v1 so every client reads it) with each of `webSeeds` as an HTTP seed of the whole file
// and options.trackers as its trackers. The same archive, seeds, trackers and date give
// the same bytes. False with a reason.
[[nodiscard]] bool makeTorrent(const std::filesystem::path& archive,
                               const std::vector<std::string>& webSeeds,
                               const std::filesystem::path& target, std::string& error,
                               const TorrentOptions& options = {});

// Whether `url` can be a tracker's announce URL: http://, https:// or udp:// with a host,
// no blank or control character.
bool plausibleTracker(const std::string& url);

}  // namespace publisher
