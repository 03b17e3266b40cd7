// Renewing a served tree's release statement: the same lists and steps under a new serial
// and expiry, so that a tree without a new version stays usable. Made to run unattended
// (cron): it signs only what the current statement already states, so it can neither
// publish nor bless anything the publisher did not sign before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "publisher/sign_release.h"

namespace publisher {

struct ResignOptions {
    std::filesystem::path tree;           // holds www/
    SigningKey key;                       // must be the key of the current statement
    std::optional<std::uint64_t> serial;  // default: the time, at least one above the last
    std::int64_t now = 0;                 // seconds since 1970
    int expiryDays = kDefaultExpiryDays;
};

struct Renewed {
    std::uint64_t serial = 0;
    std::int64_t expires = 0;
};

// Checks the tree against its statement (signed with `key`'s public half; every list and
// step archive as stated; its expiry does not matter) and writes the new one in its place
// by a rename. Run it under the tree's lock. False with a reason, and nothing changed,
// when the tree has no statement, the key is another, the tree is not what it states,
// or `serial` is not above the current one.
[[nodiscard]] bool resignTree(const ResignOptions& options, Renewed& renewed, std::string& error);

}  // namespace publisher
