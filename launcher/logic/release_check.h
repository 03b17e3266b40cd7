// The launcher's side of the release statement: fetching it beside the step list,
// checking it against the build's release key, and keeping the serial it accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "launcher/config/release_statement.h"
#include "platform/replace_file.h"

namespace logic {

class launcherLogicThread;

// Downloads release.sig from where the lists come from (into launcher/update/
// `localName`) and checks it: signed with the release key, not expired, serial not below
// the one last accepted, and stating exactly the bytes of the list `listName` at
// `listPath`. On success the serial is recorded and the statement returned. Otherwise
// one log line says why (and nothing in the installation changes); the caller reports
// the failure.
std::optional<config::release::Statement> acceptRelease(
    launcherLogicThread& logic, const std::string& listName, const std::wstring& listPath,
    const std::wstring& localName = L"release.sig");

// What launcher/release.serial, kept beside the version file, says of the serial last
// accepted. No file at all is no serial (a first run). Anything else that is not a
// regular file holding a plain decimal number, with one line end at most, is damaged:
// taking it for "none" would let an older release back in, so it refuses every
// release until it is removed.
struct AcceptedSerial {
    std::optional<std::uint64_t> serial;
    // Why the file is damaged, in a few words; empty when it is not.
    std::string damage;
};
AcceptedSerial readAcceptedSerial();

// Replaces launcher/release.serial in one step; false (the old file kept) when it
// cannot be written, with the reason in `failure`.
bool writeAcceptedSerial(std::uint64_t serial, platform::WriteFailure* failure = nullptr);

// Size and digests of a step archive, taken in one read.
struct ArchiveDigests {
    bool read = false;
    std::uint64_t size = 0;
    std::string sha1Hex;  // upper case, as the check value holds it; empty unless asked for
    std::string sha256Hex;
};
ArchiveDigests digestArchive(const std::string& path, bool withSha1 = true);

// Whether the archive is the one the statement states for the step `fileurl`; when it
// is not, `problem` says how it differs.
bool archiveAsStated(const config::release::Statement& statement, const std::wstring& fileurl,
                     const ArchiveDigests& digests, std::string& problem);

}  // namespace logic
