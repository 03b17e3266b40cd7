// The update step's outside as the launcher has it: its logic object's server
// downloads, torrent engine, archive library and release statement, and the version
// files below the current directory.
#pragma once

#include <memory>

#include "launcher/logic/archive_hasher.h"
#include "launcher/logic/dropped_files.h"
#include "launcher/logic/update_step_outside.h"

namespace logic {

class launcherLogicThread;

// Lives for one run of the update steps; `logic` must outlive it.
class LiveStepOutside final : public UpdateStepOutside {
public:
    // Takes away what a killed run left of the archives it was removing.
    explicit LiveStepOutside(launcherLogicThread& logic) : logic_(logic) {}

    bool running() override;
    bool paused() override;
    void showActivity(const ui_bridge::Activity& activity) override;
    const config::release::Statement* statement() override;
    std::optional<int> recordedVersion() override;
    int legacyVersion() override;
    bool recordVersion(int version, platform::WriteFailure& failure) override;
    bool fetchDroppedFiles() override;
    void removeDroppedFiles(int version) override;
    bool fetchTorrent(const std::wstring& torrentUrl, const std::wstring& torrentPath) override;
    std::optional<transfer::TorrentContents> readTorrent(const std::wstring& torrentPath,
                                                         const std::wstring& directory) override;
    std::optional<std::uint64_t> freeDiskSpace(const std::wstring& directory) override;
    std::unique_ptr<transfer::StepTorrent> addTorrent(const std::wstring& torrentPath,
                                                      const std::wstring& directory,
                                                      const config::UpdateEntry& entry) override;
    void hashAhead(const std::wstring& archivePath, bool withSha256,
                   std::int64_t finalBytes) override;
    std::uint64_t sharedBytes() override;
    void stopSharing() override;
    ArchiveHash pauseAndHash(const std::wstring& archivePath, bool withSha256) override;
    std::optional<std::string> extractorMissing() override;
    bool extract(const std::wstring& archivePath, const std::wstring& destination,
                 ExtractProgressContext& context) override;

private:
    launcherLogicThread& logic_;
    DropsByVersion drops_;
    std::unique_ptr<ArchiveHasher> ahead_;  // the archive downloading, hashed so far
};

}  // namespace logic
