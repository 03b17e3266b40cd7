// Everything an update step asks of the world outside its own decisions: the update
// server, the torrent engine, the archive's hash, the archive library, the version
// record and the release statement. The launcher's form is LiveStepOutside; tests
// hand the step a scripted one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "launcher/config/release_statement.h"
#include "launcher/config/update_entry.h"
#include "launcher/logic/release_check.h"
#include "launcher/transfer/step_torrent.h"
#include "launcher/ui_bridge/controls_link.h"
#include "platform/replace_file.h"

namespace logic {

struct ExtractProgressContext;

// An archive's digests, taken during the pause after its download.
struct ArchiveHash {
    bool read = false;
    std::string hex;         // SHA-1, upper case, as the check value holds it
    ArchiveDigests digests;  // with a release statement only
};

// Used from the logic thread only, for one run of the update steps.
class UpdateStepOutside {
public:
    virtual ~UpdateStepOutside() = default;

    // False once the launcher is shutting down.
    virtual bool running() = 0;
    // True while the player holds the transfers: a quiet source is then no dead one.
    virtual bool paused() { return false; }
    // Tells the player's UI what the step is doing beyond its progress.
    virtual void showActivity(const ui_bridge::Activity& /*activity*/) {}
    // The clock the step's bounds are measured by.
    virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
    // The signed statement of the release; null when signing is not required.
    virtual const config::release::Statement* statement() = 0;

    // The version launcher/version.cfg records; empty when it records none.
    virtual std::optional<int> recordedVersion() = 0;
    // The version the older launcher/update.2nd records; 0 without one.
    virtual int legacyVersion() = 0;
    // Records `version` in launcher/version.cfg; on failure `failure` says why.
    [[nodiscard]] virtual bool recordVersion(int version, platform::WriteFailure& failure) = 0;

    // Before the first step that applies: fetches what the release says its steps drop.
    // False (logged) when it states a list that cannot be had as stated: no step is
    // applied then. Nothing to fetch without a statement.
    [[nodiscard]] virtual bool fetchDroppedFiles() { return true; }
    // Once step `version` is recorded: removes the files it drops from the installation.
    virtual void removeDroppedFiles(int /*version*/) {}

    // Downloads the step's .torrent (its server path) into `torrentPath`.
    [[nodiscard]] virtual bool fetchTorrent(const std::wstring& torrentUrl,
                                            const std::wstring& torrentPath) = 0;
    virtual std::optional<transfer::TorrentContents> readTorrent(const std::wstring& torrentPath,
                                                                 const std::wstring& directory) = 0;
    // Bytes free for downloads into `directory`; empty when the system cannot tell.
    virtual std::optional<std::uint64_t> freeDiskSpace(const std::wstring& directory) = 0;
    // Adds the .torrent held, its web seeds set for `entry`; null (logged by the engine)
    // when it cannot be added.
    virtual std::unique_ptr<transfer::StepTorrent> addTorrent(const std::wstring& torrentPath,
                                                              const std::wstring& directory,
                                                              const config::UpdateEntry& entry) = 0;

    // While the archive downloads: its first `finalBytes` are written and checked, and may
    // be hashed already (SHA-256 as well when `withSha256`).
    virtual void hashAhead(const std::wstring& /*archivePath*/, bool /*withSha256*/,
                           std::int64_t /*finalBytes*/) {}

    // Bytes the archives of earlier steps hold while they are shared with other players;
    // stopSharing ends those shares and removes the archives.
    virtual std::uint64_t sharedBytes() { return 0; }
    virtual void stopSharing() {}

    // The fixed pause after a download, with the archive hashed meanwhile (SHA-256 as
    // well when `withSha256`): what hashAhead did not hash yet.
    virtual ArchiveHash pauseAndHash(const std::wstring& archivePath, bool withSha256) = 0;

    // Empty when archives can be extracted, else the log line that says why not.
    virtual std::optional<std::string> extractorMissing() = 0;
    // Extracts the whole archive into `destination`; false when the library says not
    // every entry was.
    [[nodiscard]] virtual bool extract(const std::wstring& archivePath,
                                       const std::wstring& destination,
                                       ExtractProgressContext& context) = 0;
};

}  // namespace logic
