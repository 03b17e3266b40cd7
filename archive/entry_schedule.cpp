#include "archive/entry_schedule.h"

#include <utility>

namespace unpack {

EntrySchedule::EntrySchedule(std::vector<std::size_t> entries,
                             std::vector<std::ptrdiff_t> predecessors)
    : entries_(std::move(entries)),
      predecessors_(std::move(predecessors)),
      awaited_(predecessors_.size(), false),
      done_(predecessors_.size(), false) {
    for (const std::ptrdiff_t before : predecessors_) {
        if (before >= 0) {
            awaited_[static_cast<std::size_t>(before)] = true;
        }
    }
}

std::optional<std::size_t> EntrySchedule::take() {
    if (stopped()) {
        return std::nullopt;
    }
    const std::size_t at = next_.fetch_add(1, std::memory_order_relaxed);
    if (at >= entries_.size()) {
        return std::nullopt;
    }
    return entries_[at];
}

bool EntrySchedule::awaitTurn(std::size_t entry) {
    const std::ptrdiff_t before = predecessors_[entry];
    if (before < 0) {
        return !stopped();
    }
    // The entry waited for was taken earlier, by a thread that never waits for a later
    // one, so this wait always ends.
    std::unique_lock lock(mutex_);
    placed_.wait(lock, [&] { return done_[static_cast<std::size_t>(before)] || stopped(); });
    return !stopped();
}

void EntrySchedule::done(std::size_t entry) {
    if (!awaited_[entry]) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        done_[entry] = true;
    }
    placed_.notify_all();
}

bool EntrySchedule::stop() {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = !stopped_.exchange(true);
    }
    placed_.notify_all();
    return first;
}

}  // namespace unpack
