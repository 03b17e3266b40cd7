// The update server's list of update steps (urlinfo_new.ini).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "launcher/logic/update_entry.h"

// More steps than any release history will have; a larger updateindex is taken for a
// damaged or hostile file rather than an instruction to allocate that many records.
inline constexpr int kMaxUpdateSteps = 100000;

// Reads the file at `path` (narrow, the platform's encoding). Returns the steps in file
// order: one record per step 1..updateindex, with defaults for a missing section or key.
// Empty when the file cannot be read (not a regular file, a read error, far too large),
// is not well-formed INI (a line without "=", duplicate sections or keys ...), or lists
// more than kMaxUpdateSteps steps.
std::optional<std::vector<UpdateEntry>> readUrlInfo(const std::string& path);

// The integer rule of the server's INI files: the whole trimmed text is a decimal
// integer with an optional sign that fits 32 bits; anything else gives `fallback`.
int iniInteger(const std::string& text, int fallback);
