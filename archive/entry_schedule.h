// Hands the entries of one extraction out to several threads: in the order given, one
// at a time, and an entry whose path an earlier entry shares only once that one was
// placed, so the later entry still wins and the two never share a temporary file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace unpack {

// The order to hand `entries` (rising indexes) out in: a folder's entries in turn with
// the other folders'. Archives hold their entries folder by folder, and threads that
// place neighbouring entries all work in one folder, where the system lets one thread
// at a time create, rename or remove a name. Each entry stays in the turn of the first
// entry with its path (predecessors[i], as the schedule takes it), so it still comes
// after the one it must follow. folderOf(i) names entry i's folder.
std::vector<std::size_t> spreadOverFolders(
    const std::vector<std::size_t>& entries, const std::vector<std::ptrdiff_t>& predecessors,
    const std::function<std::string_view(std::size_t)>& folderOf);

class EntrySchedule {
public:
    // `entries` are the indexes to place, each after the one it must follow;
    // predecessors[i] is the entry that must be placed before entry i, or -1.
    EntrySchedule(std::vector<std::size_t> entries, std::vector<std::ptrdiff_t> predecessors);

    // The next entry to place; nothing once all are taken or the schedule stopped.
    std::optional<std::size_t> take();

    // Waits until the entry that must come before `entry` was placed. False when the
    // schedule stopped meanwhile.
    bool awaitTurn(std::size_t entry);

    // `entry` was placed, or given up; every taken entry must end here.
    void done(std::size_t entry);

    // Ends the extraction: nothing more is handed out and no one waits any longer.
    // True for the call that stopped it, so that the reason is told once.
    bool stop();
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

private:
    const std::vector<std::size_t> entries_;
    const std::vector<std::ptrdiff_t> predecessors_;
    std::vector<bool> awaited_;  // entries some later entry waits for
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopped_{false};

    std::mutex mutex_;
    std::condition_variable placed_;
    std::vector<bool> done_;  // of awaited entries only, under mutex_
};

}  // namespace unpack
