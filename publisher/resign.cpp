#include "publisher/resign.h"

#include <algorithm>
#include <limits>

#include "publisher/output_file.h"

namespace fs = std::filesystem;

namespace publisher {

bool resignTree(const ResignOptions& options, Renewed& renewed, std::string& error) {
    const fs::path www = options.tree / "www";
    std::error_code ec;
    if (!fs::is_regular_file(statementPath(www), ec))
        return error = options.tree.string() + " has no release statement to renew (" +
                       statementPath(www).string() + "); a tree is signed by release --sign-key",
               false;
    config::release::Statement statement;
    // Whatever its expiry: renewing an expired statement is the point.
    if (!checkReleaseTree(www, publicHalf(options.key), std::numeric_limits<std::int64_t>::min(),
                          statement, error))
        return error =
                   "the tree is not what its statement states, or the key is not its "
                   "key; nothing renewed: " +
                   error,
               false;
    const std::uint64_t lowest = statement.serial + 1;
    if (options.serial && *options.serial < lowest)
        return error = "--serial must be above the current statement's serial, " +
                       std::to_string(statement.serial) +
                       ": launchers that accepted it refuse a lower one",
               false;
    const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(options.now, 0));
    statement.serial = options.serial ? *options.serial : std::max(now, lowest);
    statement.expires = options.now + std::int64_t{options.expiryDays} * 86400;
    std::string text;
    if (!signStatement(statement, options.key, text, error) ||
        !writeFileAtomically(statementPath(www), text, error))
        return false;
    renewed = {statement.serial, statement.expires};
    return true;
}

}  // namespace publisher
