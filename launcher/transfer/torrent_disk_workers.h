// The threads that do the torrent engine's disk work, so that writing, reading and
// hashing pieces never holds up the thread that talks to peers and web seeds.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace transfer {

// A fixed set of threads, each with a queue of its own. Jobs posted under the same key
// run on one thread in the order they were posted (a piece's writes before its hash);
// jobs under different keys run side by side. A fence runs once every job posted
// before it has run, and before any job posted after it, for the work that touches a
// torrent's files as a whole (checking, closing, deleting them).
class TorrentDiskWorkers {
public:
    explicit TorrentDiskWorkers(int count);
    // Runs what is still queued, then ends the threads.
    ~TorrentDiskWorkers();
    TorrentDiskWorkers(const TorrentDiskWorkers&) = delete;
    TorrentDiskWorkers& operator=(const TorrentDiskWorkers&) = delete;

    void post(std::size_t key, std::function<void()> job);
    void fence(std::function<void()> job);
    // Runs what is queued and ends the threads; later posts run nothing. Safe to call
    // more than once, from any thread but a worker.
    void stop();

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
    };

    void run(Queue& queue);

    std::vector<std::unique_ptr<Queue>> queues_;
    std::vector<std::thread> threads_;
    // Fences are queued on every thread in one order, or two fences could each hold
    // a thread waiting for the other.
    std::mutex fenceOrder_;
    std::mutex stopMutex_;
};

}  // namespace transfer
