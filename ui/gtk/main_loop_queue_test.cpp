// The queue's refresh on a GLib loop of its own (no display): a change that lands while
// the window refreshes gets a refresh of its own at the next interval, not at the next
// one-second tick of the window.
#include "ui/gtk/main_loop_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace window_ui {

namespace {

using namespace std::chrono_literals;

// Runs the default context's loop until `done` holds or `deadline` passes.
template <typename Done>
bool runUntil(Done done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(MainLoopQueue, AChangeDuringARefreshGetsARefreshOfItsOwn) {
    int refreshes = 0;
    MainLoopQueue* queue = nullptr;
    MainLoopQueue owned(
        [&] {
            // The launcher's thread changes something while the window takes its view.
            if (++refreshes == 1) std::thread([&] { queue->requestRefresh(); }).join();
        },
        20ms);
    queue = &owned;
    queue->requestRefresh();
    ASSERT_TRUE(runUntil([&] { return refreshes >= 1; }, 5s)) << "no refresh at all";
    EXPECT_TRUE(runUntil([&] { return refreshes >= 2; }, 2s))
        << "the change made during the refresh was never shown";
}

TEST(MainLoopQueue, RequestsBetweenRefreshesFoldIntoOneAndTasksRunInOrder) {
    int refreshes = 0;
    MainLoopQueue queue([&] { ++refreshes; }, 50ms);
    for (int i = 0; i < 100; ++i) queue.requestRefresh();
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) queue.post([&ran, i] { ran.push_back(i); });
    ASSERT_TRUE(runUntil([&] { return refreshes >= 1 && ran.size() == 5; }, 5s));
    runUntil([] { return false; }, 150ms);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    queue.close();
    queue.post([&ran] { ran.push_back(9); });
    queue.requestRefresh();
    runUntil([] { return false; }, 100ms);
    EXPECT_EQ(ran.size(), 5u);
    EXPECT_EQ(refreshes, 1);
}

}  // namespace

}  // namespace window_ui
