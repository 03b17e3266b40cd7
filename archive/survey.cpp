#include "archive/survey.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <unordered_map>

#include "archive/destination.h"
#include "archive/entry_name.h"
#include "archive/path_key.h"
#include "archive/zip_directory.h"
#include "archive/zip_reader.h"

namespace unpack {

namespace {

std::int64_t declaredSize(archive_entry* entry) {
    return archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
               ? archive_entry_size(entry)
               : 0;
}

// Tracks what stands at each path as the entries are placed in archive order.
class RoomTracker {
public:
    explicit RoomTracker(const Destination& destination) : destination_(destination) {}

    void add(Survey& survey, const std::string& path, std::int64_t size) {
        const auto [standing, fresh] = sizes_.try_emplace(samePathKey(path), 0);
        if (fresh) {
            standing->second = destination_.regularFileSize(path);
        }
        survey.sequentialNeed = std::max(survey.sequentialNeed, change_ + size);
        change_ += size - standing->second;
        survey.growth += std::max<std::int64_t>(0, size - standing->second);
        standing->second = size;

        auto& largest = survey.largest;
        largest.insert(std::upper_bound(largest.begin(), largest.end(), size, std::greater<>()),
                       size);
        if (largest.size() > Survey::kMostWriters) {
            largest.pop_back();
        }
    }

private:
    const Destination& destination_;
    // What stands at each path, by its samePathKey.
    std::unordered_map<std::string, std::int64_t> sizes_;
    std::int64_t change_ = 0;
};

}  // namespace

std::int64_t Survey::parallelNeed(std::size_t writers) const {
    std::int64_t inFlight = 0;
    for (std::size_t i = 0; i < std::min(writers, largest.size()); ++i) {
        inFlight += largest[i];
    }
    return std::max(sequentialNeed, growth + inFlight);
}

SurveyResult surveyArchive(const char* archivePath, std::string_view fileMask,
                           const Destination& destination, const std::atomic<bool>* cancel) {
    SurveyResult result;
    const OpenedReader opened = openZip(archivePath);
    if (!opened.opened) {
        result.error = readerError(opened.reader.get());
        return result;
    }
    struct archive* reader = opened.reader.get();
    Survey found;
    RoomTracker room(destination);
    std::unordered_map<std::string, std::size_t> lastAtPath;
    archive_entry* entry = nullptr;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            result.cancelled = true;
            return result;
        }
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) {
            result.survey = std::move(found);
            return result;
        }
        // Anything worse than a warning leaves the archive unusable.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            result.error = readerError(reader);
            return result;
        }
        SurveyedEntry surveyed;
        surveyed.plan = planEntry(entry, fileMask);
        if (const std::optional<std::string> name = entryName(entry)) {
            surveyed.nameKey = entryNameKey(*name);
        }
        if (archive_entry_mtime_is_set(entry)) {
            surveyed.modified.emplace(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
        }
        if (archive_entry_filetype(entry) == AE_IFREG) {
            surveyed.declaredSize = declaredSize(entry);
            found.declaredTotal += surveyed.declaredSize;
        }
        const EntryPlan::Kind kind = surveyed.plan.kind;
        if (kind == EntryPlan::Kind::file) {
            room.add(found, surveyed.plan.path, surveyed.declaredSize);
        }
        if (kind == EntryPlan::Kind::file || kind == EntryPlan::Kind::directory) {
            const auto [last, fresh] =
                lastAtPath.try_emplace(samePathKey(surveyed.plan.path), found.entries.size());
            if (!fresh) {
                surveyed.predecessor = static_cast<std::ptrdiff_t>(last->second);
                last->second = found.entries.size();
            }
        }
        found.entries.push_back(std::move(surveyed));
    }
}

}  // namespace unpack
