#include "archive/survey.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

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

// Tracks what stands at each path as the entries are placed in archive order, in whole
// blocks, and puts back first what a killed run left moved aside there.
class RoomTracker {
public:
    RoomTracker(const Destination& destination, std::int64_t blockSize)
        : destination_(destination), blockSize_(std::max<std::int64_t>(1, blockSize)) {}

    void addFile(Survey& survey, const std::string& path, std::int64_t declared) {
        addParents(survey, path);
        const std::int64_t size = blocks(declared);
        const auto [standing, fresh] = sizes_.try_emplace(samePathKey(path), 0);
        if (fresh) {
            destination_.restoreMovedAside(path);
            const std::optional<std::int64_t> found = destination_.standingSize(path);
            standing->second = found ? blocks(*found) : 0;
            survey.newNames += found ? 0 : 1;
        }
        grow(survey, size, standing->second);
        standing->second = size;

        auto& largest = survey.largest;
        largest.insert(std::upper_bound(largest.begin(), largest.end(), size, std::greater<>()),
                       size);
        if (largest.size() > Survey::kMostWriters) {
            largest.pop_back();
        }
    }

    bool isFolder(const std::string& path) const { return folders_.count(samePathKey(path)) != 0; }

    void addFolder(Survey& survey, const std::string& path) {
        addParents(survey, path);
        folder(survey, path);
    }

    // Forgets what it counted: the survey keeps the figures, and a step of many files
    // should not hold every path twice more while the extraction goes on.
    void forget() {
        std::unordered_map<std::string, std::int64_t>().swap(sizes_);
        std::unordered_set<std::string>().swap(folders_);
    }

private:
    std::int64_t blocks(std::int64_t bytes) const {
        return (bytes + blockSize_ - 1) / blockSize_ * blockSize_;
    }

    void grow(Survey& survey, std::int64_t size, std::int64_t replaced) {
        survey.sequentialNeed = std::max(survey.sequentialNeed, change_ + size);
        change_ += size - replaced;
        survey.growth += std::max<std::int64_t>(0, size - replaced);
    }

    // Every folder above path, outermost first, since what is put back there may hold
    // the paths below.
    void addParents(Survey& survey, const std::string& path) {
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            folder(survey, path.substr(0, slash));
        }
    }

    void folder(Survey& survey, const std::string& path) {
        if (path.empty() || !folders_.insert(samePathKey(path)).second) {
            return;
        }
        destination_.restoreMovedAside(path);
        if (!destination_.isDirectory(path)) {
            grow(survey, blockSize_, 0);
            ++survey.newNames;
        }
    }

    const Destination& destination_;
    const std::int64_t blockSize_;
    // What stands at each file's path, by its samePathKey.
    std::unordered_map<std::string, std::int64_t> sizes_;
    std::unordered_set<std::string> folders_;  // folders already counted, by samePathKey
    std::int64_t change_ = 0;
};

// A step that holds a path both as a file and as a folder (a folder entry, or entries
// inside) says two things of it: the folder stands, and the file entries are refused,
// so that a file can never take away a folder the same step fills.
void refuseFilesHeldAsFolders(Survey& survey, const RoomTracker& room) {
    for (SurveyedEntry& entry : survey.entries) {
        if (entry.plan.kind == EntryPlan::Kind::file && room.isFolder(entry.plan.path)) {
            entry.plan.kind = EntryPlan::Kind::refused;
            entry.plan.refusal = "the archive also holds it as a folder";
        }
    }
}

// Links each entry placed to the nearest earlier one with the same path.
void linkPredecessors(Survey& survey) {
    std::unordered_map<std::string, std::size_t> lastAtPath;
    for (std::size_t i = 0; i < survey.entries.size(); ++i) {
        SurveyedEntry& entry = survey.entries[i];
        if (entry.plan.kind != EntryPlan::Kind::file &&
            entry.plan.kind != EntryPlan::Kind::directory) {
            continue;
        }
        const auto [last, fresh] = lastAtPath.try_emplace(samePathKey(entry.plan.path), i);
        if (!fresh) {
            entry.predecessor = static_cast<std::ptrdiff_t>(last->second);
            last->second = i;
        }
    }
}

}  // namespace

std::int64_t Survey::parallelNeed(std::size_t writers) const {
    std::int64_t inFlight = 0;
    for (std::size_t i = 0; i < std::min(writers, largest.size()); ++i) {
        inFlight += largest[i];
    }
    return std::max(sequentialNeed, growth + inFlight);
}

SurveyResult surveyArchive(const char* archivePath, std::string_view fileMask,
                           const Destination& destination, std::int64_t blockSize,
                           const std::atomic<bool>* cancel) {
    SurveyResult result;
    const OpenedReader opened = openZip(archivePath);
    if (!opened.opened) {
        result.error = readerError(opened.reader.get());
        return result;
    }
    struct archive* reader = opened.reader.get();
    Survey found;
    RoomTracker room(destination, blockSize);
    archive_entry* entry = nullptr;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            result.cancelled = true;
            return result;
        }
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) {
            refuseFilesHeldAsFolders(found, room);
            room.forget();
            linkPredecessors(found);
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
            room.addFile(found, surveyed.plan.path, surveyed.declaredSize);
        } else if (kind == EntryPlan::Kind::directory) {
            room.addFolder(found, surveyed.plan.path);
        }
        found.entries.push_back(std::move(surveyed));
    }
}

}  // namespace unpack
