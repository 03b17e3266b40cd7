// The installed game data version: launcher/version.cfg (XML), and the older binary
// launcher/update.2nd it falls back to. Paths are below the current directory.
#pragma once

#include <optional>

#include "platform/replace_file.h"

namespace logic {

// The version in launcher/version.cfg; empty when the file is missing, not well-formed
// XML, or holds no integer at info.version.<xmlattr>.value. The caller then takes
// readLegacyVersion().
[[nodiscard]] std::optional<int> readVersionFile();

// Replaces launcher/version.cfg with a file holding only `version`. The old file is
// replaced in one step: when writing fails (directory missing or read-only, disk full,
// a folder or an unchangeable file in its place) it stays exactly as it was, the
// result is false and `failure`, when given, says why.
[[nodiscard]] bool writeVersionFile(int version, platform::WriteFailure* failure = nullptr);

// The version in launcher/update.2nd: bytes 0-1 (unsigned, little-endian), or for test
// installations (data/test.enc present) bytes 2-5 (signed); 0 without the file.
int readLegacyVersion();

}  // namespace logic
