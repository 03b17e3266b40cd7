/*
 * Checks the ordering of the workers by letting jobs on several threads leave a record. One test
 * lists every job and fence as it runs and goes through the list once the workers are destroyed.
 * The other has several threads post jobs and fences at once and compares a count after stop.
 */
#include "launcher/transfer/torrent_disk_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace transfer {

namespace {

// What ran, in the order it ran.
struct Trace {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
};

TEST(TorrentDiskWorkers, KeepsOrderPerKeyAndFencesEveryThread) {
    Trace trace;
    {
        TorrentDiskWorkers workers(3);
        for (int round = 0; round < 200; ++round) {
            // Six keys on three threads, so keys 0 and 3, for example, share one.
            for (int key = 0; key < 6; ++key) {
                // The loop variables are copied because they have moved on by the time the job
                // runs.
                workers.post(key, [&, key, round] {
                    trace.add("job " + std::to_string(key) + " " + std::to_string(round));
                });
            }
            // True after rounds 49, 99, 149 and 199, which makes four fences.
            if (round % 50 == 49) workers.fence([&] { trace.add("fence"); });
        }
    }  // destruction runs what is still queued
    ASSERT_EQ(trace.events.size(), 200u * 6 + 4);
    std::vector<int> lastRound(6, -1);
    int fences = 0;
    for (const std::string& event : trace.events) {
        if (event == "fence") {
            // At the second fence, for example, each key must have reached round 2 * 50 - 1 = 99.
            ++fences;
            // Everything posted before the fence has run, nothing posted after it.
            for (int key = 0; key < 6; ++key) EXPECT_EQ(lastRound[key], fences * 50 - 1);
            continue;
        }
        const int key = std::stoi(event.substr(4));
        const int round = std::stoi(event.substr(event.rfind(' ') + 1));
        EXPECT_EQ(round, lastRound[key] + 1) << "key " << key << " out of order";
        lastRound[key] = round;
    }
    EXPECT_EQ(fences, 4);
}

TEST(TorrentDiskWorkers, FencesFromSeveralThreadsNeverHoldEachOther) {
    std::atomic<int> ran{0};
    TorrentDiskWorkers workers(4);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                workers.post(i, [&] { ran.fetch_add(1); });
                workers.fence([&] { ran.fetch_add(1); });
            }
        });
    }
    for (auto& poster : posters) poster.join();
    workers.stop();
    // Four threads with 100 jobs and 100 fences each make 800; a fence counts once, however many
    // workers meet at it.
    EXPECT_EQ(ran.load(), 4 * 200);
    workers.post(0, [&] { ran.fetch_add(1); });  // after stop: dropped, not run
    workers.fence([&] { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 4 * 200);
}

}  // namespace

}  // namespace transfer
