#include "archive/entry_schedule.h"

#include <unordered_map>
#include <utility>

namespace unpack {

std::vector<std::size_t> spreadOverFolders(
    const std::vector<std::size_t>& entries, const std::vector<std::ptrdiff_t>& predecessors,
    const std::function<std::string_view(std::size_t)>& folderOf) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::vector<std::size_t>> turns;
    std::unordered_map<std::string_view, std::size_t> turnOfFolder;
    std::vector<std::size_t> turnOfEntry(predecessors.size(), kNone);
    for (const std::size_t entry : entries) {
        const std::ptrdiff_t before = predecessors[entry];
        std::size_t turn = before < 0 ? kNone : turnOfEntry[static_cast<std::size_t>(before)];
        if (turn == kNone) {
            const auto [found, added] = turnOfFolder.try_emplace(folderOf(entry), turns.size());
            if (added) turns.emplace_back();
            turn = found->second;
        }
        turns[turn].push_back(entry);
        turnOfEntry[entry] = turn;
    }
    // One entry of each folder still holding some, round after round.
    std::vector<std::size_t> order, active(turns.size());
    order.reserve(entries.size());
    for (std::size_t i = 0; i < active.size(); ++i) active[i] = i;
    for (std::size_t round = 0; !active.empty(); ++round) {
        std::size_t kept = 0;
        for (const std::size_t turn : active) {
            order.push_back(turns[turn][round]);
            if (round + 1 < turns[turn].size()) active[kept++] = turn;
        }
        active.resize(kept);
    }
    return order;
}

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
