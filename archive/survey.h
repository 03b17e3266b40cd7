// What an archive's headers tell before anything is written: every entry's plan, the
// progress scale and the room the extraction takes at its peak. Reading the headers
// alone is cheap: the central directory lists them all. While it reads them, what a
// killed extraction of the same step left moved aside at one of the step's paths is put
// back (Destination::restoreMovedAside), so that the room is counted from what is there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/entry_plan.h"

namespace unpack {

class Destination;

struct SurveyedEntry {
    EntryPlan plan;
    std::int64_t declaredSize = 0;  // of a regular file, else 0
    std::uint64_t nameKey = 0;      // entryNameKey of the name as libarchive gives it
    // Seconds and nanoseconds since the epoch, when the archive stores a time.
    std::optional<std::pair<std::int64_t, long>> modified;
    // The nearest earlier file or folder entry with the same path, which must be
    // placed first; -1 when there is none.
    std::ptrdiff_t predecessor = -1;
};

struct Survey {
    std::vector<SurveyedEntry> entries;  // in the order the reader hands them out
    std::int64_t declaredTotal = 0;      // bytes of every regular file: the progress scale
    // Most room the extraction takes at any moment when the files are written one
    // after the other, each whole beside the one it replaces. Every size is counted in
    // whole blocks of the destination, as the file system allots them, and every new
    // folder as one block.
    std::int64_t sequentialNeed = 0;
    // Names the extraction adds (files and folders where none stood); each file written
    // beside the one it replaces takes one more name while it is written.
    std::int64_t newNames = 0;

    // The same when up to `writers` files are written at once and finish in any
    // order: every file that grows may already have grown while the largest ones are
    // still being written beside the files they replace.
    std::int64_t parallelNeed(std::size_t writers) const;

    static constexpr std::size_t kMostWriters = 8;
    std::int64_t growth = 0;            // what the files and folders that grow add, together
    std::vector<std::int64_t> largest;  // the kMostWriters largest file sizes, largest first
};

struct SurveyResult {
    std::optional<Survey> survey;  // nothing when a header cannot be read or on cancel
    std::string error;             // the reader's reason for an unreadable archive
    bool cancelled = false;
};

[[nodiscard]] SurveyResult surveyArchive(const char* archivePath, std::string_view fileMask,
                                         const Destination& destination, std::int64_t blockSize,
                                         const std::atomic<bool>* cancel);

}  // namespace unpack
