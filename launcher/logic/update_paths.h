// Local names and progress figures of one update step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace logic {

// The text after the last "/" or "\" of a server path: the name a step's .torrent or
// archive gets in launcher/update. Empty when the path has no separator or names
// nothing usable as a file name ("", ".", ".."), so a server path can never place a
// download outside that directory.
std::optional<std::wstring> stepFileName(const std::wstring& serverPath);

// Total progress while step k of n downloads: the download fills the first half of
// the step's 100 units. A torrent that wants no bytes counts as downloaded; bytes done
// are held to 0 .. bytes wanted.
struct StepProgress {
    std::int64_t done;
    std::int64_t total;
};
StepProgress downloadProgress(std::int64_t bytesDone, std::int64_t bytesWanted, int step,
                              int stepCount);

}  // namespace logic
