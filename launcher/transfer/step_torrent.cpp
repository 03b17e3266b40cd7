#include "launcher/transfer/step_torrent.h"

#include <algorithm>
#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <system_error>

#include "launcher/transfer/torrent_file.h"
#include "launcher/transfer/torrent_thread.h"
#include "platform/files.h"
#include "platform/held_file.h"

namespace transfer {

namespace lt = libtorrent;

std::optional<TorrentContents> readTorrentContents(const std::string& torrentFile,
                                                   const std::string& saveDirectory) {
    try {
        lt::error_code error;
        const std::shared_ptr<const lt::torrent_info> loaded = loadTorrentFile(torrentFile, error);
        if (!loaded) return std::nullopt;
        const lt::torrent_info& info = *loaded;
        TorrentContents contents;
        contents.size = static_cast<std::uint64_t>(info.total_size());
        const lt::file_storage& files = info.files();
        // Joined with "/", as the launcher joins every path: the library's own join takes
        // the system's separator, "\\" on Windows, and the archive's path would not match.
        for (const lt::file_index_t file : files.file_range()) {
            contents.paths.push_back(saveDirectory + "/" + files.file_path(file));
        }
        return contents;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

namespace {

class LibtorrentStepTorrent final : public StepTorrent {
public:
    // The count of changes is taken before the torrent starts, so a change that comes
    // before the first wait is not missed.
    LibtorrentStepTorrent(torrentThread& engine, lt::torrent_handle torrent)
        : engine_(engine), torrent_(std::move(torrent)), seen_(engine_.changesOf(torrent_)) {}

    void start() override { torrentThread::startHeld(torrent_); }

    void checkThenHold() override {
        torrent_.set_flags(lt::torrent_flags::stop_when_ready);
        torrent_.resume();
    }

    void resume() override { torrent_.resume(); }

    void replaceWebSeeds(const std::string& url) override {
        for (const std::string& seed : torrent_.url_seeds()) torrent_.remove_url_seed(seed);
        torrent_.add_url_seed(url);
    }

    std::vector<std::string> webSeeds() override { return engine_.webSeeds(torrent_); }

    void share(const std::wstring& archivePath) override {
        engine_.keepSharing(torrent_, archivePath);
    }

    void drop() override { engine_.dropTorrent(torrent_); }

    void halt() override {
        torrent_.unset_flags(lt::torrent_flags::auto_managed);
        torrent_.pause();
    }

    TorrentProgress progress() override {
        const lt::torrent_status status = torrent_.status(lt::status_flags_t::all());
        TorrentProgress progress;
        progress.done = status.total_done;
        progress.wanted = status.total_wanted;
        progress.wantedDone = status.total_wanted_done;
        progress.finalPrefix = finalPrefix(status);
        progress.complete = status.is_seeding && status.is_finished;
        progress.checking = static_cast<bool>(status.flags & lt::torrent_flags::stop_when_ready);
        progress.writesStopped = static_cast<bool>(status.flags & lt::torrent_flags::upload_mode);
        progress.failed = static_cast<bool>(status.errc);
        progress.diskFull = status.errc == std::errc::no_space_on_device;
        if (progress.failed) progress.reason = failureReason(status);
        progress.fetched = status.total_payload_download;
        progress.verifying = status.state == lt::torrent_status::checking_files ||
                             status.state == lt::torrent_status::checking_resume_data;
        const SourceTrouble trouble = engine_.trouble(torrent_);
        progress.worstPieceFailures = trouble.worstPieceFailures;
        if (!trouble.webSeedError.empty()) {
            progress.webSeedError = trouble.webSeedUrl + " : " + trouble.webSeedError;
        }
        progress.webSeedRetry = trouble.webSeedRetry;
        return progress;
    }

    bool awaitChange(std::chrono::milliseconds most) override {
        return engine_.awaitChange(torrent_, seen_, most);
    }

private:
    // Pieces finished from the first on, in bytes.
    std::int64_t finalPrefix(const lt::torrent_status& status) const {
        const std::shared_ptr<const lt::torrent_info> info = torrent_.torrent_file();
        if (!info) return 0;
        int first = 0;
        while (first < status.pieces.size() && status.pieces.get_bit(lt::piece_index_t(first))) {
            ++first;
        }
        return std::min(std::int64_t{first} * info->piece_length(), info->total_size());
    }

    // The library's reason, except for a file another program still holds: that one is
    // named, with what the player can do about it.
    std::string failureReason(const lt::torrent_status& status) const {
        const auto file = status.error_file;
        const std::shared_ptr<const lt::torrent_info> info = torrent_.torrent_file();
        if (!platform::isHeldByOther(status.errc.value()) ||
            status.errc.category() != lt::generic_category() || !info ||
            file < lt::file_index_t(0) || file >= info->files().end_file())
            return status.errc.message();
        // Joined with "/", as the launcher joins the paths it logs.
        return held_file::heldReason(status.save_path + "/" + info->files().file_path(file));
    }

    torrentThread& engine_;
    lt::torrent_handle torrent_;
    std::uint64_t seen_;  // the engine's count of changes this torrent last saw
};

}  // namespace

std::unique_ptr<StepTorrent> addStepTorrent(torrentThread& engine, const std::string& torrentFile,
                                            const std::string& saveDirectory) {
    lt::torrent_handle torrent =
        engine.addTorrent(torrentFile, saveDirectory, torrentThread::Start::held);
    if (!torrent.is_valid()) return nullptr;
    return std::make_unique<LibtorrentStepTorrent>(engine, std::move(torrent));
}

}  // namespace transfer
