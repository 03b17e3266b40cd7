// Removes applied step archives away from the step's path: freeing the blocks of a large
// file takes the file system a tenth of a second or more, which the next step need not
// wait for.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace logic {

// The name an archive is moved to while it waits for its removal, in its own folder. A
// later step that downloads an archive of the same name finds that name free at once.
std::wstring removalNameFor(const std::wstring& archivePath);

// Lives for one run of the update steps. remove() moves the archive out of its name at
// once and leaves the removal to a thread of its own; the destructor waits until every
// archive handed over is gone, so nothing is left behind when the run ends. A run that
// was killed meanwhile leaves the moved name, which removeLeftOver takes away.
// Used from one thread (the logic thread).
class ArchiveRemoval {
public:
    ArchiveRemoval() = default;
    ~ArchiveRemoval();
    ArchiveRemoval(const ArchiveRemoval&) = delete;
    ArchiveRemoval& operator=(const ArchiveRemoval&) = delete;

    // Where the archive cannot be moved (another program holds it) or no thread can be
    // had, it is removed here and now, as it was before.
    void remove(const std::wstring& archivePath);
    // Removes what a killed run may have left moved aside for `archivePath`.
    void removeLeftOver(const std::wstring& archivePath);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::wstring> queue_;
    std::wstring current_;  // being removed while busy_
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace logic
