/*
 * Hands out job numbers to a pool of threads through one shared counter while the calling thread
 * shows progress until the last worker has left. The first failure sets a flag that the workers
 * test before they take another number; its reason is kept under the mutex and copied out after
 * the join.
 */
#include "publisher/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "publisher/progress.h"

namespace publisher {

unsigned defaultThreads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

bool runParallel(std::size_t count, unsigned threads,
                 const std::function<bool(std::size_t, std::string&)>& job,
                 const std::string& label, std::uint64_t total,
                 const std::atomic<std::uint64_t>& done, std::string& error) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::condition_variable finished;
    std::size_t running = 0;
    std::string firstError;
    auto work = [&] {
        for (std::size_t i; !failed && (i = next++) < count;) {
            std::string reason;
            if (!job(i, reason)) {
                std::lock_guard<std::mutex> guard(lock);
                if (!failed.exchange(true)) firstError = reason;
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        --running;
        finished.notify_all();
    };
    // A count of 0 still starts one worker, which finds no job and leaves; 3 jobs on 8 threads
    // start 3.
    const std::size_t workers = std::clamp<std::size_t>(count, 1, std::max(1u, threads));
    std::vector<std::thread> pool;
    // Set before the first thread starts, since a worker may count itself out at once.
    running = workers;
    for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(work);
    {
        Progress progress(label, total);
        std::unique_lock<std::mutex> guard(lock);
        while (running > 0) {
            finished.wait_for(guard, std::chrono::milliseconds(100));
            progress.set(std::min(done.load(), total));
        }
    }
    for (auto& thread : pool) thread.join();
    if (failed) error = firstError;
    return !failed;
}

}  // namespace publisher
