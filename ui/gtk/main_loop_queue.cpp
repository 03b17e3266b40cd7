/*
 * Carries work from any thread to the GTK main loop through two sources that sleep until given a
 * ready time. post() queues tasks that run in order; requestRefresh() merges requests into one
 * refresh call per interval. After close() neither starts new work, and the destructor then
 * removes the sources.
 */
#include "ui/gtk/main_loop_queue.h"

namespace window_ui {

namespace {

// A source that never fires on its own: its ready time, set from any thread, wakes it.
gboolean dispatchOnce(GSource* source, GSourceFunc callback, gpointer data) {
    // Disarmed before the callback, so a ready time set while it runs is kept and fires again.
    g_source_set_ready_time(source, -1);
    return callback ? callback(data) : G_SOURCE_CONTINUE;
}

GSourceFuncs kWakeableFuncs = {nullptr, nullptr, dispatchOnce, nullptr, nullptr, nullptr};

}  // namespace

// The caller owns the returned reference and the context holds another, hence both destroy and
// unref in the destructor.
GSource* MainLoopQueue::makeSource(GSourceFunc callback, MainLoopQueue* self) {
    GSource* source = g_source_new(&kWakeableFuncs, sizeof(GSource));
    g_source_set_callback(source, callback, self, nullptr);
    g_source_set_ready_time(source, -1);
    g_source_attach(source, nullptr);  // the default context: GTK's own loop
    return source;
}

MainLoopQueue::MainLoopQueue(std::function<void()> refresh, std::chrono::milliseconds interval)
    : refresh_(std::move(refresh)),
      intervalUs_(std::chrono::duration_cast<std::chrono::microseconds>(interval).count()) {
    taskSource_ = makeSource(&MainLoopQueue::dispatchTasks, this);
    refreshSource_ = makeSource(&MainLoopQueue::dispatchRefresh, this);
}

// close() does not wait for callers, so no other thread may still be in post() or
// requestRefresh(), which use the sources released here.
MainLoopQueue::~MainLoopQueue() {
    close();
    g_source_destroy(taskSource_);
    g_source_unref(taskSource_);
    g_source_destroy(refreshSource_);
    g_source_unref(refreshSource_);
}

void MainLoopQueue::close() {
    // Set before the clear: a post() already past its check may still add a task, but
    // dispatchTasks() then sees the flag and leaves it unrun.
    closed_.store(true);
    std::lock_guard lock(mutex_);
    tasks_.clear();
}

void MainLoopQueue::post(std::function<void()> task) {
    if (closed_.load()) return;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Thread-safe: it takes the context's lock and wakes the loop.
    g_source_set_ready_time(taskSource_, 0);
}

void MainLoopQueue::requestRefresh() {
    // While a refresh is pending, further requests return here; dispatchRefresh() clears the flag.
    if (closed_.load() || refreshPending_.exchange(true)) return;
    const gint64 earliest = lastRefreshUs_.load() + intervalUs_;
    const gint64 now = g_get_monotonic_time();
    // With the last refresh at 1000000 and an interval of 40000, a request at 1010000 waits until
    // 1040000; one at 1050000 fires at once, as 0 is already past.
    g_source_set_ready_time(refreshSource_, earliest > now ? earliest : 0);
}

gboolean MainLoopQueue::dispatchTasks(gpointer data) {
    auto* self = static_cast<MainLoopQueue*>(data);
    for (;;) {
        std::function<void()> task;
        {
            // The lock covers just taking the task, so a running task can call post() without
            // deadlock; what it adds runs in this same loop. Checking closed_ each time lets a
            // task that calls close() end the loop.
            std::lock_guard lock(self->mutex_);
            if (self->tasks_.empty() || self->closed_.load()) break;
            task = std::move(self->tasks_.front());
            self->tasks_.pop_front();
        }
        task();
    }
    return G_SOURCE_CONTINUE;
}

gboolean MainLoopQueue::dispatchRefresh(gpointer data) {
    auto* self = static_cast<MainLoopQueue*>(data);
    // Cleared first: a change that lands while we refresh asks for the next round.
    self->refreshPending_.store(false);
    // Taken before the refresh, so the interval runs from start to start and the refresh's own
    // duration is not added.
    self->lastRefreshUs_.store(g_get_monotonic_time());
    if (!self->closed_.load()) self->refresh_();
    return G_SOURCE_CONTINUE;
}

}  // namespace window_ui
