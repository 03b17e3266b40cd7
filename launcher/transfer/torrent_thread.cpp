#include "launcher/transfer/torrent_thread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/fingerprint.hpp>
#include <libtorrent/peer_class.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>
#include <random>
#include <system_error>

#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "launcher/transfer/torrent_disk_io.h"
#include "launcher/transfer/torrent_file.h"
#include "platform/crash_signals.h"
#include "platform/files.h"

namespace transfer {

namespace lt = libtorrent;

namespace {

constexpr auto kPollPause = std::chrono::milliseconds(50);

// Every alert category except connect/debug (bit 5), performance warnings (9), DHT (10)
// and statistics (11).
constexpr std::uint32_t kAlertMask = 0xFFFFF1DFu;
constexpr char kPiecesEmpty[] = "Pieces is empty.";
constexpr char kDownloadComplete[] = " download complete";

// A refused web seed is asked again after the Retry-After its server sent (at most
// kLongestRetryAfter), else after a back-off from one second, doubling up to
// kLongestBackOff; a quarter more at random, so that players refused together do not
// come back together. Failures further apart than twice the longest back-off start
// the back-off afresh.
constexpr auto kCarePause = std::chrono::seconds(1);
constexpr auto kFirstBackOff = std::chrono::seconds(1);
constexpr auto kLongestBackOff = std::chrono::seconds(30);
constexpr int kLongestRetryAfter = 600;
constexpr int kPollsToRest = 2;
constexpr int kPollsToWake = 3;
constexpr auto kRemovalWait = std::chrono::seconds(5);
constexpr char kRetryAfterHeader[] = "retry-after:";

std::string listenInterfaces(const TorrentSessionConfig& config) {
    const std::string port = std::to_string(config.listenPort);
    return "0.0.0.0:" + port + ",[::]:" + port;
}

std::string bootstrapNodes(const TorrentSessionConfig& config) {
    std::string nodes;
    for (const auto& router : config.dhtRouters) {
        if (!nodes.empty()) nodes += ',';
        nodes += router;
    }
    return nodes;
}

// What the session starts with: the alert mask and the peer-id prefix "-LT1200-". The
// routers and the ports are given here as well, although they are applied again
// below, so that the session never contacts a library default router or binds a
// port outside its range while it starts.
//
// The session stores through positioned reads and writes rather than the library's
// default memory map: every page of a mapped archive that was written counts against
// the launcher's resident memory, so a 4 GiB step would hold 4 GiB. The library's own
// positioned back-end does that work on the session's thread and opens the file again
// for every block; ours keeps files open and writes and hashes on threads of its own.
lt::session_params startParams(const TorrentSessionConfig& config) {
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::alert_mask, lt::alert_category_t(kAlertMask));
    pack.set_str(lt::settings_pack::peer_fingerprint, lt::generate_fingerprint("LT", 1, 2, 0, 0));
    pack.set_str(lt::settings_pack::dht_bootstrap_nodes, bootstrapNodes(config));
    pack.set_str(lt::settings_pack::listen_interfaces, listenInterfaces(config));
    pack.set_int(lt::settings_pack::max_retry_port_bind, config.portRetries);
    lt::session_params params(std::move(pack));
    params.disk_io_constructor = torrentDiskIoConstructor;
    return params;
}

// The session's working settings: tuned for serving many peers at high rates; a web
// seed that once sent bad data stays in use (our own servers are the web seeds), and
// the DHT is used at all times, not only when trackers fail.
lt::settings_pack workingSettings(const TorrentSessionConfig& config) {
    lt::settings_pack pack = lt::high_performance_seed();
    pack.set_bool(lt::settings_pack::ban_web_seeds, false);
    pack.set_bool(lt::settings_pack::use_dht_as_fallback, false);
    // Players behind one address (a household, a carrier's NAT) are peers of their own.
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    pack.set_str(lt::settings_pack::dht_bootstrap_nodes, bootstrapNodes(config));
    pack.set_bool(lt::settings_pack::enable_dht, true);
    // A port that is taken moves the session to the next one; when the whole range is
    // taken, the failure arrives as an alert and is dropped.
    pack.set_str(lt::settings_pack::listen_interfaces, listenInterfaces(config));
    pack.set_int(lt::settings_pack::max_retry_port_bind, config.portRetries);
    return pack;
}

}  // namespace

torrentThread::torrentThread(ui_bridge::InterfaceHandler ui, const TorrentSessionConfig& config)
    : ui_(std::move(ui)), session_(startParams(config)), config_(config) {
    session_.apply_settings(workingSettings(config));
    thread_ = std::thread([this] { threadProc(); });
}

torrentThread::~torrentThread() {
    // While the polling thread still reads the alerts that tell of the removals.
    stopSharing();
    running_ = 0;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(activeMutex_);
    activeTorrents_.clear();
    // The session's destructor then aborts it and waits for its shutdown.
}

lt::torrent_handle torrentThread::addTorrent(const std::string& torrentFile,
                                             const std::string& saveDirectory, Start start) {
    lt::torrent_handle handle;
    std::string failure;
    try {
        lt::add_torrent_params params;
        params.save_path = saveDirectory;
        // An auto-managed torrent is added paused and waits for the session's next
        // queueing pass, which comes with its periodic tick: the web seed would be asked
        // for the first byte only then, up to a second later. A step is the one download
        // the launcher has; it starts as soon as its files are checked.
        params.flags &= ~lt::torrent_flags::auto_managed;
        params.download_limit = downloadLimit_.load();
        params.upload_limit = uploadLimit_.load();
        if (start == Start::now) params.flags &= ~lt::torrent_flags::paused;
        // An empty save path would make the library save into the current directory,
        // the installation itself: refuse it instead. Paths longer than the system takes
        // are refused as a whole, never cut short.
        if (saveDirectory.empty()) {
            failure = std::make_error_code(std::errc::invalid_argument).message();
        } else if (!platform::pathFits(torrentFile)) {
            failure = "path too long: " + torrentFile;
        } else if (!platform::pathFits(saveDirectory)) {
            failure = "path too long: " + saveDirectory;
        } else {
            lt::error_code error;
            params.ti = loadTorrentFile(torrentFile, error);
            if (!error) handle = session_.add_torrent(std::move(params), error);
            if (error) {
                failure = error.message();
            } else if (handle.status(lt::status_flags_t::all()).pieces.empty()) {
                failure = kPiecesEmpty;
            }
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        ui_.writeLog(failure);
        return handle;
    }
    std::lock_guard lock(activeMutex_);
    activeTorrents_.push_back(handle);
    return handle;
}

// The library connects a torrent's web seeds when its files have been checked, and
// after that only on its once-a-second pass. A held torrent with nothing on disk had its
// files checked while it was paused, when no seed may be connected, so it would wait up
// to a second. Checking its files again once it runs connects them at once; that check
// finds nothing to hash, as nothing was written while it was held. A torrent whose files
// are still to be checked (some are on disk) is checked only now anyway.
void torrentThread::startHeld(lt::torrent_handle& torrent) {
    torrent.resume();
    const lt::torrent_status status = torrent.status();
    const bool checked = status.state != lt::torrent_status::checking_files &&
                         status.state != lt::torrent_status::checking_resume_data;
    if (checked && status.total_done == 0 && !status.is_finished) torrent.force_recheck();
}

void torrentThread::setPaused(bool paused) {
    if (paused) {
        session_.pause();
    } else {
        session_.resume();
    }
}

namespace {

int libraryRate(std::uint64_t bytesPerSecond) {
    constexpr std::uint64_t kMostRate = 0x7FFFFFFF;
    return static_cast<int>(std::min(bytesPerSecond, kMostRate));
}

// The most a web seed is asked for in one request. Under a download limit the library
// reads a request's answer only once the limit has granted it the whole request's
// bytes: with its default of 16 MiB and a limit of 2 MiB/s, nothing arrived for eight
// seconds and then 16 MiB at once, and the player's progress stood still meanwhile.
// Half a second's worth keeps the bytes coming; the library never goes below one piece.
// Without a limit the default stands: fewer, larger requests.
int webSeedRequestBytes(std::uint64_t downloadLimit) {
    constexpr std::uint64_t kDefault = 16 << 20;
    constexpr std::uint64_t kLeast = 16 << 10;
    if (downloadLimit == 0) return static_cast<int>(kDefault);
    return static_cast<int>(std::clamp(downloadLimit / 2, kLeast, kDefault));
}

}  // namespace

void torrentThread::setRateLimits(std::uint64_t download, std::uint64_t upload) {
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::download_rate_limit, libraryRate(download));
    pack.set_int(lt::settings_pack::upload_rate_limit, libraryRate(upload));
    pack.set_int(lt::settings_pack::urlseed_max_request_bytes, webSeedRequestBytes(download));
    session_.apply_settings(std::move(pack));
    // The library puts peers of the local network (a web seed on the player's own
    // network, say) in a class of their own that the session's limits do not reach.
    lt::peer_class_info local = session_.get_peer_class(lt::session::local_peer_class_id);
    local.download_limit = libraryRate(download);
    local.upload_limit = libraryRate(upload);
    session_.set_peer_class(lt::session::local_peer_class_id, local);
    // Web seeds go by the torrent's own limit: each torrent gets the same figure.
    downloadLimit_ = libraryRate(download);
    uploadLimit_ = libraryRate(upload);
    for (const lt::torrent_handle& torrent : session_.get_torrents()) {
        torrent.set_download_limit(downloadLimit_);
        torrent.set_upload_limit(uploadLimit_);
    }
}

void torrentThread::resetForNewRun() {
    stopSharing();
    for (const lt::torrent_handle& torrent : session_.get_torrents()) {
        session_.remove_torrent(torrent);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!session_.get_torrents().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollPause);
    }
    {
        std::lock_guard lock(activeMutex_);
        activeTorrents_.clear();
    }
    {
        std::lock_guard lock(changeMutex_);
        changes_.clear();
    }
    std::lock_guard lock(troubleMutex_);
    troubles_.clear();
    care_.clear();
}

void torrentThread::threadProc() {
    const platform::ThreadCrashStack crashStack;
    while (running()) {
        // The library throws when a handle outlives its torrent; whatever it throws, the
        // engine keeps polling instead of taking the process down.
        try {
            reportProgress();
            handleAlerts();
            if (std::chrono::steady_clock::now() >= nextCare_) {
                nextCare_ = std::chrono::steady_clock::now() + kCarePause;
                careForWebSeeds();
                reviewShares();
            }
            idle(kPollPause);
        } catch (const std::exception& error) {
            ui_.writeLog(std::string("torrent engine: ") + error.what());
            std::this_thread::sleep_for(kPollPause);
        }
    }
}

void torrentThread::idle(std::chrono::milliseconds pause) {
    const auto end = std::chrono::steady_clock::now() + pause;
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        if (session_.wait_for_alert(std::chrono::duration_cast<lt::time_duration>(end - now))) {
            handleAlerts();
        }
    }
}

// One status report per active torrent, each followed by a pause. The list is copied
// so that addTorrent never waits for a polling cycle.
void torrentThread::reportProgress() {
    std::vector<lt::torrent_handle> torrents;
    {
        std::lock_guard lock(activeMutex_);
        torrents = activeTorrents_;
    }
    for (const auto& torrent : torrents) {
        try {
            const lt::torrent_status status = torrent.status(lt::status_flags_t::all());
            ui_.setDownloadRate(status.download_rate);
            ui_.setItemProgress(status.total_done, status.total_wanted);
        } catch (const std::exception&) {
            // The torrent is gone from the session; nothing to report.
        }
        idle(kPollPause);
    }
}

void torrentThread::handleAlerts() {
    std::vector<lt::alert*> alerts;
    session_.pop_alerts(&alerts);
    for (const lt::alert* alert : alerts) {
        if (const auto* finished = lt::alert_cast<lt::torrent_finished_alert>(alert)) {
            finish(finished->handle);
            noteChange(finished->handle);
        } else if (const auto* failed = lt::alert_cast<lt::file_error_alert>(alert)) {
            // The file, the operation and the system's reason ("No space left on device").
            ui_.writeLog(failed->message());
            noteChange(failed->handle);
        } else if (const auto* state = lt::alert_cast<lt::state_changed_alert>(alert)) {
            noteChange(state->handle);
        } else if (const auto* error = lt::alert_cast<lt::torrent_error_alert>(alert)) {
            noteChange(error->handle);
        } else {
            noteSourceTrouble(alert);
        }
    }
}

// A torrent that has left the session meanwhile makes its handle throw: its alert is
// then of no use, and the alerts after it are still handled.
void torrentThread::noteSourceTrouble(const lt::alert* alert) {
    try {
        if (const auto* bad = lt::alert_cast<lt::hash_failed_alert>(alert)) {
            noteHashFailure(bad->handle, static_cast<int>(bad->piece_index));
        } else if (const auto* seed = lt::alert_cast<lt::url_seed_alert>(alert)) {
            const std::string words =
                seed->error ? seed->error.message() : std::string(seed->error_message());
            noteWebSeedError(seed->handle, seed->server_url(), words);
            scheduleRetry(seed->handle, seed->server_url());
        } else if (const auto* log = lt::alert_cast<lt::peer_log_alert>(alert)) {
            noteRetryAfter(*log);
        }
    } catch (const std::exception&) {
    }
}

namespace {

// Whether the piece may have come from a BitTorrent peer: one is connected that has it.
// Peers without it (a player who has not got that far) cannot have sent it.
bool peerMayHaveSent(const lt::torrent_handle& torrent, int piece) {
    std::vector<lt::peer_info> peers;
    torrent.get_peer_info(peers);
    const lt::piece_index_t index(piece);
    return std::any_of(peers.begin(), peers.end(), [index](const lt::peer_info& peer) {
        return peer.connection_type == lt::peer_info::standard_bittorrent &&
               (peer.flags & lt::peer_info::seed ||
                (index < peer.pieces.end_index() && peer.pieces.get_bit(index)));
    });
}

}  // namespace

void torrentThread::noteHashFailure(const lt::torrent_handle& torrent, int piece) {
    if (peerMayHaveSent(torrent, piece)) return;
    const lt::info_hash_t key = torrent.info_hashes();
    std::lock_guard lock(troubleMutex_);
    Troubles& troubles = troubles_[key];
    const int failures = ++troubles.pieceFailures[piece];
    if (failures > troubles.summary.worstPieceFailures) {
        troubles.summary.worstPieceFailures = failures;
        troubles.summary.worstPiece = piece;
    }
}

void torrentThread::noteWebSeedError(const lt::torrent_handle& torrent, const std::string& url,
                                     const std::string& error) {
    const lt::info_hash_t key = torrent.info_hashes();
    bool repeated = false;
    {
        std::lock_guard lock(troubleMutex_);
        SourceTrouble& summary = troubles_[key].summary;
        repeated = summary.webSeedUrl == url && summary.webSeedError == error;
        summary.webSeedUrl = url;
        summary.webSeedError = error;
    }
    // Retried every half minute or so: one line for each new error is enough.
    if (!repeated) ui_.writeLog("web seed " + url + " : " + error);
}

void torrentThread::noteChange(const lt::torrent_handle& torrent) {
    lt::info_hash_t key;
    try {
        key = torrent.info_hashes();
    } catch (const std::exception&) {
        return;  // gone from the session: nobody waits for it any more
    }
    {
        std::lock_guard lock(changeMutex_);
        ++changes_[key];
    }
    changed_.notify_all();
}

std::uint64_t torrentThread::changesOf(const lt::torrent_handle& torrent) {
    const lt::info_hash_t key = torrent.info_hashes();
    std::lock_guard lock(changeMutex_);
    const auto found = changes_.find(key);
    return found == changes_.end() ? 0 : found->second;
}

bool torrentThread::awaitChange(const lt::torrent_handle& torrent, std::uint64_t& seen,
                                std::chrono::milliseconds most) {
    const lt::info_hash_t key = torrent.info_hashes();
    std::unique_lock lock(changeMutex_);
    const auto count = [&] {
        const auto found = changes_.find(key);
        return found == changes_.end() ? std::uint64_t{0} : found->second;
    };
    if (!changed_.wait_for(lock, most, [&] { return count() != seen; })) return false;
    seen = count();
    return true;
}

SourceTrouble torrentThread::trouble(const lt::torrent_handle& torrent) {
    const lt::info_hash_t key = torrent.info_hashes();
    std::lock_guard lock(troubleMutex_);
    const auto found = troubles_.find(key);
    SourceTrouble summary = found == troubles_.end() ? SourceTrouble{} : found->second.summary;
    const auto care = care_.find(key);
    if (care != care_.end())
        for (const auto& [url, retry] : care->second.retries)
            if (retry.pending && (!summary.webSeedRetry || retry.due < *summary.webSeedRetry))
                summary.webSeedRetry = retry.due;
    return summary;
}

// The library logs each header of a web seed's answer ("   retry-after: 120"); the
// url_seed_alert of a refusal follows the headers of its answer.
void torrentThread::noteRetryAfter(const lt::peer_log_alert& alert) {
    if (std::string_view(alert.event_type) != "STATUS") return;
    std::string line = alert.log_message();
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = line.find(kRetryAfterHeader);
    if (at == std::string::npos) return;
    const std::string value = line.substr(at + sizeof kRetryAfterHeader - 1);
    const auto digits = value.find_first_not_of(' ');
    if (digits == std::string::npos) return;
    int seconds = -1;  // an HTTP date is not read: the back-off holds then
    if (value.find_first_not_of("0123456789 ", digits) == std::string::npos &&
        value.size() - digits <= 9)
        seconds = std::stoi(value.substr(digits));
    const lt::info_hash_t key = alert.handle.info_hashes();
    std::lock_guard lock(troubleMutex_);
    care_[key].retryAfter = seconds;
}

void torrentThread::scheduleRetry(const lt::torrent_handle& torrent, const std::string& url) {
    const lt::info_hash_t key = torrent.info_hashes();
    const auto now = std::chrono::steady_clock::now();
    static thread_local std::minstd_rand spread(std::random_device{}());
    std::lock_guard lock(troubleMutex_);
    WebSeedCare& care = care_[key];
    SeedRetry& retry = care.retries[url];
    if (now - retry.lastError > 2 * kLongestBackOff) retry.failures = 0;
    retry.lastError = now;
    ++retry.failures;
    std::chrono::milliseconds wait = kLongestBackOff;
    if (care.retryAfter > 0) {
        wait = std::chrono::seconds(std::min(care.retryAfter, kLongestRetryAfter));
    } else if (retry.failures <= 6) {
        wait = std::min<std::chrono::milliseconds>(kFirstBackOff * (1 << (retry.failures - 1)),
                                                   kLongestBackOff);
    }
    care.retryAfter = -1;
    wait += std::chrono::milliseconds(std::uniform_int_distribution<long long>(
        0, std::max<long long>(1, wait.count() / 4))(spread));
    retry.pending = true;
    retry.due = now + wait;
}

std::vector<std::string> torrentThread::webSeeds(const lt::torrent_handle& torrent) {
    const std::set<std::string> listed = torrent.url_seeds();
    std::set<std::string> all(listed.begin(), listed.end());
    {
        std::lock_guard lock(troubleMutex_);
        const auto care = care_.find(torrent.info_hashes());
        if (care != care_.end()) {
            all.insert(care->second.resting.begin(), care->second.resting.end());
            for (const auto& [url, retry] : care->second.retries)
                if (retry.pending) all.insert(url);
        }
    }
    return {all.begin(), all.end()};
}

void torrentThread::careForWebSeeds() {
    std::vector<lt::torrent_handle> torrents;
    {
        std::lock_guard lock(activeMutex_);
        torrents = activeTorrents_;
    }
    for (const auto& torrent : torrents) {
        try {
            careForWebSeeds(torrent);
        } catch (const std::exception&) {
            // Gone from the session meanwhile.
        }
    }
}

// Due retries put their seeds back in the list (a seed still there is taken out first,
// so that the library forgets the refusal); then the seeds rest or wake by what the
// torrent's peers delivered.
void torrentThread::careForWebSeeds(const lt::torrent_handle& torrent) {
    const lt::torrent_status status = torrent.status();
    if (status.is_finished || (status.flags & lt::torrent_flags::paused)) return;
    std::vector<lt::peer_info> peers;
    torrent.get_peer_info(peers);
    std::int64_t peerRate = 0;
    for (const lt::peer_info& peer : peers)
        if (peer.connection_type == lt::peer_info::standard_bittorrent)
            peerRate += peer.payload_down_speed;
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> add, remove;
    std::string note;
    {
        std::lock_guard lock(troubleMutex_);
        WebSeedCare& care = care_[torrent.info_hashes()];
        for (auto& [url, retry] : care.retries) {
            if (!retry.pending || retry.due > now) continue;
            retry.pending = false;
            if (care.resting.count(url) != 0) continue;  // back when the rest ends
            remove.push_back(url);
            add.push_back(url);
        }
        const bool delivering =
            config_.peerRateToRestWebSeeds > 0 && peerRate >= config_.peerRateToRestWebSeeds;
        care.deliveringPolls = delivering ? care.deliveringPolls + 1 : 0;
        care.quietPolls = delivering ? 0 : care.quietPolls + 1;
        if (care.resting.empty() && care.deliveringPolls >= kPollsToRest) {
            for (const std::string& url : torrent.url_seeds()) {
                care.resting.insert(url);
                remove.push_back(url);
            }
            std::erase_if(add, [&](const std::string& url) { return care.resting.count(url); });
            if (!care.resting.empty())
                note = status.name + " : peers deliver " + std::to_string(peerRate) +
                       " bytes/s, the update server rests";
        } else if (!care.resting.empty() && care.quietPolls >= kPollsToWake) {
            for (const std::string& url : care.resting) {
                const auto retry = care.retries.find(url);
                if (retry == care.retries.end() || !retry->second.pending) add.push_back(url);
            }
            care.resting.clear();
            note = status.name + " : peers deliver " + std::to_string(peerRate) +
                   " bytes/s, the update server is asked again";
        }
    }
    for (const std::string& url : remove) torrent.remove_url_seed(url);
    for (const std::string& url : add) torrent.add_url_seed(url);
    if (!note.empty()) ui_.writeLog(note);
}

void torrentThread::keepSharing(const lt::torrent_handle& torrent,
                                const std::wstring& archivePath) {
    Share share;
    share.torrent = torrent;
    share.archivePath = archivePath;
    share.since = std::chrono::steady_clock::now();
    try {
        const lt::torrent_status status = torrent.status(lt::torrent_handle::query_name);
        share.name = status.name;
        share.size = status.total_wanted;
        share.uploadedBefore = status.all_time_upload;
    } catch (const std::exception&) {
        common::removeQuietly(archivePath);  // gone from the session: nothing to share
        return;
    }
    std::lock_guard lock(shareMutex_);
    shares_.push_back(std::move(share));
}

std::uint64_t torrentThread::sharedBytes() {
    std::lock_guard lock(shareMutex_);
    std::uint64_t bytes = 0;
    for (const Share& share : shares_) bytes += static_cast<std::uint64_t>(share.size);
    return bytes;
}

void torrentThread::reviewShares() {
    endShares(false);
}

void torrentThread::stopSharing() {
    endShares(true);
}

// Ends the shares whose bound is reached (all of them with `all`): each torrent leaves
// the session with its files, and once it has gone (or after a few seconds) whatever is
// left of its archive is removed by path.
void torrentThread::endShares(bool all) {
    std::vector<Share> ending;
    {
        std::lock_guard lock(shareMutex_);
        const auto now = std::chrono::steady_clock::now();
        for (auto share = shares_.begin(); share != shares_.end();) {
            std::string reason = all ? "" : "gone";
            try {
                const lt::torrent_status status = share->torrent.status();
                const std::int64_t sent = status.all_time_upload - share->uploadedBefore;
                if (now - share->since >= std::chrono::seconds(config_.shareSeconds)) {
                    reason = "shared for " + std::to_string(config_.shareSeconds) + " s";
                } else if (sent >= config_.shareUploadFactor * share->size) {
                    reason = "sent " + std::to_string(sent) + " bytes";
                } else if (!all) {
                    reason.clear();
                }
            } catch (const std::exception&) {
            }
            if (all || !reason.empty()) {
                if (!reason.empty())
                    ui_.writeLog("stopped sharing " + share->name + " : " + reason);
                ending.push_back(std::move(*share));
                share = shares_.erase(share);
            } else {
                ++share;
            }
        }
    }
    if (ending.empty()) return;
    for (const Share& share : ending) {
        try {
            session_.remove_torrent(share.torrent, lt::session::delete_files);
        } catch (const std::exception&) {
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + kRemovalWait;
    const auto left = [&] {
        return std::any_of(ending.begin(), ending.end(), [this](const Share& share) {
            return share.torrent.is_valid() || common::fileExists(share.archivePath);
        });
    };
    while (left() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPollPause);
    for (const Share& share : ending) common::removeQuietly(share.archivePath);
}

void torrentThread::dropTorrent(const lt::torrent_handle& torrent) {
    {
        std::lock_guard lock(activeMutex_);
        std::erase(activeTorrents_, torrent);
    }
    try {
        session_.remove_torrent(torrent);
    } catch (const std::exception&) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kRemovalWait;
    while (torrent.is_valid() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPollPause);
}

void torrentThread::finish(const lt::torrent_handle& torrent) {
    std::string line;
    try {
        line = torrent.status(lt::torrent_handle::query_name).name;
    } catch (const std::exception&) {
        // Reported without its name.
    }
    line += kDownloadComplete;
    ui_.setDownloadRate(0);
    ui_.setItemProgress(1, 1);
    {
        std::lock_guard lock(activeMutex_);
        std::erase(activeTorrents_, torrent);
    }
    ui_.writeLog(line);
}

}  // namespace transfer
