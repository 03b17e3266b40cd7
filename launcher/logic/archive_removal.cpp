#include "launcher/logic/archive_removal.h"

#include <system_error>

#include "launcher/common/paths.h"
#include "platform/crash_signals.h"
#include "platform/files.h"
#include "platform/replace_file.h"

namespace logic {

std::wstring removalNameFor(const std::wstring& archivePath) {
    const std::size_t slash = archivePath.find_last_of(L"/\\");
    const std::size_t name = slash == std::wstring::npos ? 0 : slash + 1;
    return archivePath.substr(0, name) + L".removing-" + archivePath.substr(name);
}

ArchiveRemoval::~ArchiveRemoval() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    queued_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ArchiveRemoval::remove(const std::wstring& archivePath) {
    const std::wstring aside = removalNameFor(archivePath);
    // An archive of the same name handed over before is gone first: its moved name is
    // about to be taken.
    removeLeftOver(archivePath);
    if (!platform::renameFileOver(archivePath, aside)) {
        common::removeQuietly(archivePath);
        return;
    }
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            common::removeQuietly(aside);
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(aside);
    }
    queued_.notify_all();
}

void ArchiveRemoval::removeLeftOver(const std::wstring& archivePath) {
    const std::wstring aside = removalNameFor(archivePath);
    std::unique_lock lock(mutex_);
    // Still queued: wait until the thread has taken it away.
    queued_.wait(lock, [&] {
        for (const std::wstring& path : queue_) {
            if (path == aside) return false;
        }
        return !busy_ || current_ != aside;
    });
    lock.unlock();
    if (common::fileExists(aside)) common::removeQuietly(aside);
}

void ArchiveRemoval::work() {
    const platform::ThreadCrashStack crashStack;
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) return;  // ending, with nothing left
        current_ = queue_.front();
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        common::removeQuietly(current_);
        lock.lock();
        busy_ = false;
        queued_.notify_all();
    }
}

}  // namespace logic
