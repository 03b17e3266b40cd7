// The options of the commands that sign or write a served tree, read from their command
// line, and what each of those commands does first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "publisher/publish_command_line.h"
#include "publisher/release.h"
#include "publisher/sign_release.h"
#include "publisher/tree_lock.h"

namespace publisher {

// --serial and --expiry-days (1 to 36500 days), of `release --sign-key` and `resign`.
// False with a reason.
[[nodiscard]] bool readStatementTimes(const CommandLine& line, std::optional<std::uint64_t>& serial,
                                      int& expiryDays, std::string& error);

// --sign-key (or --unsigned), --serial and --expiry-days of `release`; the key itself is
// not read here. False with a reason that is a usage error.
[[nodiscard]] bool readSigning(const CommandLine& line, std::optional<SigningOptions>& signing,
                               std::string& error);

// --wait SECONDS: how long a command waits for the tree's lock.
[[nodiscard]] bool readWait(const CommandLine& line, int& seconds, std::string& error);

// Takes the tree's lock for a command that writes it, then removes what an interrupted
// run left. False with a reason.
[[nodiscard]] bool lockForWriting(const std::filesystem::path& tree, int waitSeconds,
                                  const std::string& command, TreeLock& lock, std::string& error);

// Run under the lock, before `release --add` signs: its serial starts above the served
// statement's (resign may have put that ahead of the clock); a --serial below it is
// refused. False with a reason.
[[nodiscard]] bool raiseSerial(const CommandLine& line, ReleaseOptions& options,
                               std::string& error);

}  // namespace publisher
