// What a served tree holds, for an operator or a script (`quarn-publish info`): its
// versions, sizes, dates, the statement's serial and expiry, the keys and the servers.
// Read only; nothing is checked here (that is verify's job), so a damaged tree is
// described as far as it can be read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace publisher {

struct TreeInfo {
    struct Version {
        int version = 0;
        std::string archive;                // below www/pds/, as the step list names it
        std::optional<std::uint64_t> size;  // none: the archive cannot be read
        std::string sha256;                 // empty likewise
        std::string torrent;
        std::optional<std::int64_t> torrentDate;  // seconds since 1970; none when not stated
        std::string infoHash;  // the torrent's v1 info hash in hex, as trackers know it
    };
    std::vector<Version> versions;  // the step list's, in its order
    std::optional<int> newest;
    // The newest version's files: from the tree's record, else from the file manifest.
    std::optional<std::uint64_t> files;
    std::uint64_t bytes = 0;
    struct Statement {
        std::uint64_t serial = 0;
        std::optional<std::int64_t> issued;  // when the serial is the time it was signed
        std::int64_t expires = 0;
    };
    std::optional<Statement> statement;  // none: the tree has none (or it cannot be read)
    std::string checkKey;    // fingerprints from TREE/release.manifest; empty: not recorded
    std::string releaseKey;  // or "none" for a tree published without statements
    std::vector<std::string> servers;
    std::vector<std::string> trackers;  // of the step torrents, from the record
    std::optional<int> port;
    std::string mask;  // eight hex digits; empty: not recorded
};

// Reads what `tree` holds. False with a reason when it is no release tree (no step list);
// anything else it cannot read is left out.
[[nodiscard]] bool readTreeInfo(const std::filesystem::path& tree, TreeInfo& info,
                                std::string& error);

// Lines for people ("version 3  steps/step_0003.zip  1.2 MiB ...").
std::string infoText(const std::filesystem::path& tree, const TreeInfo& info);

// One JSON object; its members are described in the README (section "Publishing a game").
std::string infoJson(const std::filesystem::path& tree, const TreeInfo& info);

}  // namespace publisher
