// The file-check threads of a logic object.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace logic {

// Starts each requested check on a thread of its own and returns at once. Checks run
// one after another (they share the list files in the installation); a request made
// while one runs waits for it. Threads that have ended are joined at the next request;
// joinAll() waits for every thread, so that nothing a check uses is destroyed under it.
class FileCheckThreads {
public:
    FileCheckThreads() = default;
    ~FileCheckThreads() { joinAll(); }
    FileCheckThreads(const FileCheckThreads&) = delete;
    FileCheckThreads& operator=(const FileCheckThreads&) = delete;

    void start(std::function<void()> check);
    // Waits for every check started so far. Checks must have been told to stop first.
    void joinAll();

private:
    struct Entry {
        std::thread thread;
        std::atomic<bool> ended{false};
    };

    std::mutex entriesMutex_;
    std::list<Entry> entries_;  // list nodes stay put while their thread runs
    std::mutex oneAtATime_;
};

}  // namespace logic
