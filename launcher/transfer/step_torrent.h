// One update step's torrent as the step sees it: what it holds, how far it got, and the
// few ways the step steers it. The libtorrent form is made by addStepTorrent; tests hand
// the step a scripted one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace transfer {

class torrentThread;

// What a .torrent holds: its total size and the full path of each file it would write
// below the save directory (narrow encoding).
struct TorrentContents {
    std::uint64_t size = 0;
    std::vector<std::string> paths;
};

// The contents of the .torrent at `torrentFile`, read as the engine will read it;
// empty when it cannot be read (adding it then says why).
std::optional<TorrentContents> readTorrentContents(const std::string& torrentFile,
                                                   const std::string& saveDirectory);

// The state of a torrent at one poll.
struct TorrentProgress {
    std::int64_t done = 0;        // bytes downloaded and checked
    std::int64_t wanted = 0;      // bytes the torrent wants in all
    std::int64_t wantedDone = 0;  // of those, bytes already there
    // Bytes from the start of the torrent's data that are written and checked without a
    // gap: a reader of the file may take them as final.
    std::int64_t finalPrefix = 0;
    bool complete = false;       // every wanted byte is there and checked
    bool checking = false;       // still checking what stood on disk (stop-when-ready)
    bool writesStopped = false;  // a write failed; the torrent asks for nothing more
    bool failed = false;         // the library stopped the torrent with an error
    bool diskFull = false;       // that error is a full disk
    std::string reason;          // the library's words for the error

    // What the sources did: payload bytes received (good and bad), whether the library
    // is still hashing what stood on disk, the most times one piece failed its hash from
    // the web seeds alone, and the last error a web seed gave (empty when none).
    std::int64_t fetched = 0;
    bool verifying = false;
    int worstPieceFailures = 0;
    std::string webSeedError;
    // When a refused web seed is asked again; empty when no retry is pending.
    std::optional<std::chrono::steady_clock::time_point> webSeedRetry;
};

// A torrent added held. Its operations throw std::exception when the torrent is gone
// from the session; the step reports that as a failure.
class StepTorrent {
public:
    virtual ~StepTorrent() = default;
    // Lets the held torrent download, asking its web seeds at once.
    virtual void start() = 0;
    // Lets the held torrent check what stands on disk and hold again once it knows.
    virtual void checkThenHold() = 0;
    // Lets a torrent held after its check go on.
    virtual void resume() = 0;
    // Replaces every web seed by `url` (an address as requests send it).
    virtual void replaceWebSeeds(const std::string& url) = 0;
    // The torrent's web seeds as they stand, those resting while peers deliver too.
    virtual std::vector<std::string> webSeeds() = 0;
    // Once the step is installed: the complete torrent goes on sharing the archive at
    // `archivePath` with other players, which the engine removes when the share ends.
    virtual void share(const std::wstring& archivePath) = 0;
    // Takes the torrent out of the engine, so that its archive may be removed.
    virtual void drop() = 0;
    // Stops the torrent fetching anything more: a step that gave up on it must not
    // leave it asking its sources in the background.
    virtual void halt() = 0;
    virtual TorrentProgress progress() = 0;
    // Waits until the torrent's state may have changed (it finished, changed state or
    // failed) or `most` has passed; true when it was told of a change. The step reads
    // progress() after each wait, so the end of a download is seen the moment it comes.
    virtual bool awaitChange(std::chrono::milliseconds most) = 0;
};

// Adds `torrentFile` to `engine`, held, to be saved into `saveDirectory`; null when it
// could not be added (the engine has logged why). Paths in the narrow encoding.
std::unique_ptr<StepTorrent> addStepTorrent(torrentThread& engine, const std::string& torrentFile,
                                            const std::string& saveDirectory);

}  // namespace transfer
