// The BitTorrent engine: one session for the launcher's life and a polling thread
// that reports the progress of the torrents it downloads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <libtorrent/alert.hpp>
#include <libtorrent/info_hash.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "launcher/transfer/torrent_session_config.h"
#include "launcher/ui_bridge/interface_handler.h"

namespace transfer {

// Built by the process entry before the logic object and torn down after it.
// Holds its own copy of the main InterfaceHandler, so it never outlives its UI reach.
//
// Threads: addTorrent is called from the logic thread while the polling thread reports
// progress; both may run at once. The handles it returns may be used from any thread.
// A torrent stays in the session (seeding) for the engine's whole life; the engine
// only stops reporting it once it has finished.
// What a torrent's alerts told of its sources so far.
struct SourceTrouble {
    // The most times one piece failed its hash while web seeds were the torrent's only
    // sources (a BitTorrent peer that sends bad data is the library's to ban).
    int worstPieceFailures = 0;
    int worstPiece = -1;
    // The last error of a web seed: its address and the library's words; empty when none.
    std::string webSeedUrl;
    std::string webSeedError;
    // When the engine asks a refused web seed again (see below); empty when no retry is
    // pending.
    std::optional<std::chrono::steady_clock::time_point> webSeedRetry;
};

class torrentThread {
public:
    // Starts the session and the polling thread. Throws std::system_error when the
    // thread cannot be started.
    explicit torrentThread(ui_bridge::InterfaceHandler ui,
                           const TorrentSessionConfig& config = defaultTorrentSessionConfig());
    // Stops the polling thread (after at most one polling cycle), then shuts the
    // session down and waits for it.
    ~torrentThread();
    torrentThread(const torrentThread&) = delete;
    torrentThread& operator=(const torrentThread&) = delete;

    // How an added torrent begins: at once, or held (paused) until the caller has
    // set it up and calls startHeld (or resume() on its handle). Either way it is
    // outside the session's queue, so nothing waits for the session's next queueing pass.
    enum class Start { now, held };

    // Adds the torrent described by the file `torrentFile` to be saved into the
    // directory `saveDirectory`; both are full paths in the narrow encoding (UTF-8), of
    // the lengths the system takes (platform::pathFits). On failure the reason goes to the UI log
    // and the handle is invalid (or, for metadata without pieces, valid but not reported).
    [[nodiscard]] libtorrent::torrent_handle addTorrent(const std::string& torrentFile,
                                                        const std::string& saveDirectory,
                                                        Start start = Start::now);

    // Lets a torrent added held go on, asking its web seeds at once rather than at the
    // session's next once-a-second pass.
    static void startHeld(libtorrent::torrent_handle& torrent);

    bool running() const { return running_.load() != 0; }

    // What the alerts of `torrent` have told so far (nothing for a torrent the engine
    // did not add).
    SourceTrouble trouble(const libtorrent::torrent_handle& torrent);

    // How many changes the alerts of `torrent` have told so far: its finish, a change of
    // state, an error. A waiter notes the count and waits for it to move.
    std::uint64_t changesOf(const libtorrent::torrent_handle& torrent);
    // Waits until the count of `torrent` is no longer `seen` or `most` has passed, from
    // any thread; true when it moved, with `seen` brought up to date. Alerts are handled
    // as they arrive, so a finished download is told at once rather than at a poll.
    bool awaitChange(const libtorrent::torrent_handle& torrent, std::uint64_t& seen,
                     std::chrono::milliseconds most);

    // The player's controls, from any thread, applied at once. A paused session holds
    // every torrent at zero bytes (peers and web seeds disconnected) until resumed;
    // torrents that were held stay held. Limits are bytes per second, 0 for none: the
    // session's, the local network's peer class (which the library leaves unlimited) and
    // each torrent's own, the one that holds its web seeds (torrents added later too).
    void setPaused(bool paused);
    void setRateLimits(std::uint64_t download, std::uint64_t upload);

    // The web seeds of `torrent` as the engine holds them: those in the library's list
    // and those resting while peers deliver.
    std::vector<std::string> webSeeds(const libtorrent::torrent_handle& torrent);

    // Shares a finished torrent's archive at `archivePath` with other players until the
    // engine ends, resetForNewRun, stopSharing, or the config's bound of time or upload;
    // each of them removes the torrent from the session and then the archive. Upload is
    // held by the player's limits like every transfer.
    void keepSharing(const libtorrent::torrent_handle& torrent, const std::wstring& archivePath);
    // Bytes the shared archives hold on disk.
    std::uint64_t sharedBytes();
    // Ends every share and removes the archives; returns once they are gone (or after a
    // few seconds, should the library take longer; what is left is then removed by path).
    void stopSharing();
    // Takes `torrent` out of the session without touching its files and returns once it
    // is gone (or after a few seconds), so that the caller may remove them.
    void dropTorrent(const libtorrent::torrent_handle& torrent);

    // Forgets every torrent of the run that ended, as a new start of the launcher would
    // find the engine: removes them from the session and drops what their alerts told.
    // On the logic thread, between runs; returns once the session holds none (or after
    // a few seconds, should the library take longer).
    void resetForNewRun();

    // The session's current settings and listening port, for diagnostics and tests.
    libtorrent::settings_pack sessionSettings() const { return session_.get_settings(); }
    int listenPort() const { return session_.listen_port(); }

private:
    void threadProc();
    void reportProgress();
    // Sleeps `pause`, handling the session's alerts as they come meanwhile.
    void idle(std::chrono::milliseconds pause);
    void handleAlerts();
    void noteChange(const libtorrent::torrent_handle& torrent);
    void finish(const libtorrent::torrent_handle& torrent);
    void noteSourceTrouble(const libtorrent::alert* alert);
    void noteHashFailure(const libtorrent::torrent_handle& torrent, int piece);
    void noteWebSeedError(const libtorrent::torrent_handle& torrent, const std::string& url,
                          const std::string& error);
    void noteRetryAfter(const libtorrent::peer_log_alert& alert);
    void scheduleRetry(const libtorrent::torrent_handle& torrent, const std::string& url);
    void careForWebSeeds();
    void careForWebSeeds(const libtorrent::torrent_handle& torrent);
    void reviewShares();
    void endShares(bool all);

    // A refused web seed: the library takes a refusal for a file the server lacks and
    // would never ask it again, so the engine puts it back in the list when it is due.
    struct SeedRetry {
        int failures = 0;
        bool pending = false;
        std::chrono::steady_clock::time_point due{};
        std::chrono::steady_clock::time_point lastError{};
    };
    struct WebSeedCare {
        std::set<std::string> resting;  // taken out of the list while peers deliver
        std::map<std::string, SeedRetry> retries;
        int deliveringPolls = 0;
        int quietPolls = 0;
        int retryAfter = -1;  // the last Retry-After a web seed of the torrent sent, seconds
    };
    struct Share {
        libtorrent::torrent_handle torrent;
        std::wstring archivePath;
        std::string name;
        std::int64_t size = 0;
        std::int64_t uploadedBefore = 0;
        std::chrono::steady_clock::time_point since{};
    };

    struct Troubles {
        SourceTrouble summary;
        std::map<int, int> pieceFailures;  // by piece index
    };

    ui_bridge::InterfaceHandler ui_;
    libtorrent::session session_;
    std::mutex activeMutex_;
    std::vector<libtorrent::torrent_handle> activeTorrents_;  // insertion order
    std::mutex troubleMutex_;
    std::map<libtorrent::info_hash_t, Troubles> troubles_;
    std::mutex changeMutex_;
    std::condition_variable changed_;
    std::map<libtorrent::info_hash_t, std::uint64_t> changes_;
    std::map<libtorrent::info_hash_t, WebSeedCare> care_;  // under troubleMutex_ too
    std::mutex shareMutex_;
    std::vector<Share> shares_;
    const TorrentSessionConfig config_;
    std::chrono::steady_clock::time_point nextCare_{};
    std::atomic<int> downloadLimit_{0};  // the player's limits, for torrents added later
    std::atomic<int> uploadLimit_{0};
    std::atomic<int> running_{1};  // set before the thread starts, so it cannot miss it
    std::thread thread_;           // last: starts once everything it reads exists
};

}  // namespace transfer
