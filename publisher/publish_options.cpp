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
        std::size_t end = 0;
        if (line.has("serial")) {
            const std::string text = line.value("serial");
            serial = std::stoull(text, &end);
            if (end != text.size() || text.find('-') != std::string::npos)
                throw std::invalid_argument("");
        }
        // Below a day a statement could expire before players fetch it.
        const std::string days = line.value("expiry-days", std::to_string(kDefaultExpiryDays));
        const long long count = std::stoll(days, &end);
        if (end != days.size() || count < 1 || count > 36500) throw std::invalid_argument("");
        expiryDays = static_cast<int>(count);
    } catch (const std::exception&) {
        return error = "--serial takes a number, --expiry-days a number of days (1 to 36500)",
               false;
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
    seconds = kDefaultLockWaitSeconds;
    if (!line.has("wait")) return true;
    try {
        std::size_t end = 0;
        const std::string text = line.value("wait");
        const long value = std::stol(text, &end);
        if (end == text.size() && value >= 0 && value <= 86400)
            return seconds = static_cast<int>(value), true;
    } catch (const std::exception&) {
    }
    return error = "--wait takes a number of seconds (0 to 86400)", false;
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
