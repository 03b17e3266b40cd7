// Hands work from any thread to the window's thread: queued tasks, run in order, and one
// coalesced "something changed" refresh, at most once per interval. Both travel as
// messages posted to the window, so no other thread ever calls a window function but
// PostMessageW.
//
// Threads: post(), requestRefresh() and close() may be called from any thread at any
// time, also before attach() and after close() (then nothing is posted). attach() and
// handle() run on the window's thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace window_ui {

class WindowQueue {
public:
    // `refresh` runs on the window's thread after requestRefresh(), at most once per
    // `interval`; calls in between are folded into one.
    WindowQueue(std::function<void()> refresh, std::chrono::milliseconds interval);
    WindowQueue(const WindowQueue&) = delete;
    WindowQueue& operator=(const WindowQueue&) = delete;

    void attach(HWND window);
    void post(std::function<void()> task);
    void requestRefresh();
    // From now on nothing new is posted or run; queued tasks are dropped (their owners
    // must not wait for them without a way out).
    void close();

    // The window procedure hands every message here first; true when it was ours.
    bool handle(UINT message, WPARAM wParam);

private:
    void postLocked(UINT message);
    void refreshNow();

    const std::function<void()> refresh_;
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    HWND window_ = nullptr;  // under mutex_
    bool closed_ = false;    // under mutex_
    std::deque<std::function<void()>> tasks_;
    std::atomic<bool> refreshPending_{false};
    std::chrono::steady_clock::time_point lastRefresh_{};  // window thread only
};

}  // namespace window_ui
