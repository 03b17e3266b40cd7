/*
 * Gives each check a thread of its own; the threads then line up on oneAtATime_, while
 * entriesMutex_ guards nothing but the list that holds them.
 */
#include "launcher/logic/file_check_threads.h"

#include "platform/crash_signals.h"

namespace logic {

void FileCheckThreads::start(std::function<void()> check) {
    std::lock_guard lock(entriesMutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->ended) {
            ++it;
            continue;
        }
        // The flag is set after the thread has given up its turn, so this join never waits for a
        // check.
        it->thread.join();
        it = entries_.erase(it);
    }
    Entry& entry = entries_.emplace_back();
    entry.thread = std::thread([this, &entry, check = std::move(check)] {
        const platform::ThreadCrashStack crashStack;
        {
            std::lock_guard turn(oneAtATime_);
            try {
                check();
            } catch (...) {
                // A check reports its own failures; nothing may end the process from here.
            }
        }
        entry.ended = true;
    });
}

void FileCheckThreads::joinAll() {
    std::list<Entry> running;
    {
        std::lock_guard lock(entriesMutex_);
        // Splicing relinks the nodes without moving them, so the Entry reference each thread holds
        // stays valid, and the joins below run without entriesMutex_.
        running.splice(running.end(), entries_);
    }
    for (Entry& entry : running) entry.thread.join();
}

}  // namespace logic
