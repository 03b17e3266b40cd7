#include "publisher/publish_options.h"

#include <algorithm>
#include <limits>

#include "publisher/leftovers.h"
#include "publisher/progress.h"
#include "publisher/utc_time.h"

namespace publisher {

bool readStatementTimes(const CommandLine& line, std::optional<std::uint64_t>& serial,
                        int& expiryDays, std::string& error) {
    try {
        if (line.has("serial"))
            serial = line.number("serial", 0, std::numeric_limits<std::uint64_t>::max(), 0);
        // Below a day a statement could expire before players fetch it.
        expiryDays = static_cast<int>(
            line.number("expiry-days", 1, 36500, kDefaultExpiryDays, "a number of days"));
    } catch (const UsageError& e) {
        return error = e.what(), false;
    }
    return true;
}

bool readSigning(const CommandLine& line, std::optional<SigningOptions>& signing,
                 std::string& error) {
    if (line.has("unsigned")) {
        if (line.has("sign-key") || line.has("serial") || line.has("expiry-days"))
            return error = "--unsigned goes without --sign-key, --serial and --expiry-days", false;
        warn(
            "--unsigned: the tree has no release statement, and launchers built to require "
            "one refuse it");
        return true;
    }
    if (!line.has("sign-key"))
        return error =
                   "--sign-key is required: launchers built to require a release statement "
                   "refuse a tree without one (give --unsigned for servers of legacy launchers)",
               false;
    SigningOptions options;
    std::optional<std::uint64_t> serial;
    int days = kDefaultExpiryDays;
    if (!readStatementTimes(line, serial, days, error)) return false;
    const std::int64_t now = secondsNow();
    // Seconds since 1970 grow from one release to the next without a record of the last.
    options.serial = serial ? *serial : static_cast<std::uint64_t>(now);
    options.expires = now + std::int64_t{days} * 86400;
    signing = options;
    return true;
}

bool readWait(const CommandLine& line, int& seconds, std::string& error) {
    try {
        seconds = static_cast<int>(
            line.number("wait", 0, 86400, kDefaultLockWaitSeconds, "a number of seconds"));
    } catch (const UsageError& e) {
        return error = e.what(), false;
    }
    return true;
}

bool lockForWriting(const std::filesystem::path& tree, int waitSeconds, const std::string& command,
                    TreeLock& lock, std::string& error) {
    if (!lock.acquire(tree, TreeLock::Kind::exclusive, waitSeconds, command, error)) return false;
    return removeLeftovers(tree, error);
}

bool raiseSerial(const CommandLine& line, ReleaseOptions& options, std::string& error) {
    const auto served = servedSerial(options.output / "www", options.signing->key);
    if (!served) return true;
    if (line.has("serial")) {
        if (options.signing->serial >= *served) return true;
        return error = "--serial " + std::to_string(options.signing->serial) +
                       " is below the served statement's serial " + std::to_string(*served) +
                       ": launchers that accepted it would refuse the new one",
               false;
    }
    if (*served < std::numeric_limits<std::uint64_t>::max())
        options.signing->serial = std::max(options.signing->serial, *served + 1);
    return true;
}

}  // namespace publisher
