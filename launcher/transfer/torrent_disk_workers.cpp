/*
 * Runs jobs on a fixed number of threads, each taking from the front of its own queue. post picks
 * the queue from the key, which keeps jobs of one key in order. fence puts the same arrival job in
 * every queue, so that all threads meet before its work runs. After stop has marked the queues,
 * each thread empties its own and ends.
 */
#include "launcher/transfer/torrent_disk_workers.h"

#include <algorithm>

#include "platform/crash_signals.h"

namespace transfer {

TorrentDiskWorkers::TorrentDiskWorkers(int count) {
    count = std::max(count, 1);
    for (int i = 0; i < count; ++i) queues_.push_back(std::make_unique<Queue>());
    for (auto& queue : queues_) threads_.emplace_back([this, q = queue.get()] { run(*q); });
}

TorrentDiskWorkers::~TorrentDiskWorkers() {
    stop();
}

void TorrentDiskWorkers::post(std::size_t key, std::function<void()> job) {
    // With 3 queues, keys 1 and 4 share queue 1 and so also keep their order between them.
    Queue& queue = *queues_[key % queues_.size()];
    {
        std::lock_guard lock(queue.mutex);
        if (queue.stopping) return;
        queue.jobs.push_back(std::move(job));
    }
    queue.wake.notify_one();
}

void TorrentDiskWorkers::fence(std::function<void()> job) {
    // Every thread arrives at the fence; the last one to arrive runs the job while the
    // others wait for it.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t waiting;
        bool ran = false;
        std::function<void()> job;
    };
    auto shared = std::make_shared<Shared>();
    shared->waiting = queues_.size();
    shared->job = std::move(job);
    // Each queued copy shares ownership of the state, which therefore lasts until the last thread
    // has left the fence.
    auto arrive = [shared] {
        std::unique_lock lock(shared->mutex);
        if (--shared->waiting == 0) {
            lock.unlock();
            shared->job();
            lock.lock();
            shared->ran = true;
            shared->done.notify_all();
        } else {
            shared->done.wait(lock, [&] { return shared->ran; });
        }
    };
    std::lock_guard order(fenceOrder_);
    for (std::size_t i = 0; i < queues_.size(); ++i) post(i, arrive);
}

void TorrentDiskWorkers::stop() {
    // A second caller waits here until the first has joined the threads, then finds none joinable.
    std::lock_guard lock(stopMutex_);
    {
        // Under the fence order, so that no fence is queued on some threads only.
        std::lock_guard order(fenceOrder_);
        for (auto& queue : queues_) {
            std::lock_guard queueLock(queue->mutex);
            queue->stopping = true;
        }
    }
    for (auto& queue : queues_) queue->wake.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void TorrentDiskWorkers::run(Queue& queue) {
    const platform::ThreadCrashStack crashStack;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(queue.mutex);
            queue.wake.wait(lock, [&] { return queue.stopping || !queue.jobs.empty(); });
            // An empty queue gets past the wait only when stopping is set, so jobs queued before
            // that still run.
            if (queue.jobs.empty()) return;
            job = std::move(queue.jobs.front());
            queue.jobs.pop_front();
        }
        job();
    }
}

}  // namespace transfer
