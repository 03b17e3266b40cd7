// Hands work from any thread to the GTK main loop: queued tasks, run in order, and one
// coalesced "something changed" refresh, at most once per interval. Both ride on GLib
// sources that this object owns, so nothing it scheduled outlives it.
//
// Threads: post() and requestRefresh() may be called from any thread at any time, also
// while or after the loop ends (then they do nothing). Construct and destroy it on the
// main-loop thread; the handlers run there.
#pragma once

#include <glib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace window_ui {

class MainLoopQueue {
public:
    // `refresh` runs on the loop thread after requestRefresh(), at most once per
    // `interval`; calls in between are folded into one.
    MainLoopQueue(std::function<void()> refresh, std::chrono::milliseconds interval);
    ~MainLoopQueue();
    MainLoopQueue(const MainLoopQueue&) = delete;
    MainLoopQueue& operator=(const MainLoopQueue&) = delete;

    void post(std::function<void()> task);
    void requestRefresh();
    // From now on nothing new is run; tasks still queued are dropped (their owners must
    // not wait for them without a way out).
    void close();

private:
    struct Source;
    static gboolean dispatchTasks(gpointer self);
    static gboolean dispatchRefresh(gpointer self);
    static GSource* makeSource(GSourceFunc callback, MainLoopQueue* self);

    const std::function<void()> refresh_;
    const gint64 intervalUs_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> refreshPending_{false};
    std::atomic<gint64> lastRefreshUs_{0};
    GSource* taskSource_ = nullptr;
    GSource* refreshSource_ = nullptr;
};

}  // namespace window_ui
