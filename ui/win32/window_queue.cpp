#include "ui/win32/window_queue.h"

namespace window_ui {
namespace {

constexpr UINT kTasksMessage = WM_APP + 1;
constexpr UINT kRefreshMessage = WM_APP + 2;
constexpr UINT_PTR kRefreshTimer = 0x5155;  // a refresh held back by the interval

}  // namespace

WindowQueue::WindowQueue(std::function<void()> refresh, std::chrono::milliseconds interval)
    : refresh_(std::move(refresh)), interval_(interval) {}

void WindowQueue::attach(HWND window) {
    std::lock_guard lock(mutex_);
    window_ = window;
    // What was asked before the window existed is posted now.
    if (!tasks_.empty()) postLocked(kTasksMessage);
    if (refreshPending_.load()) postLocked(kRefreshMessage);
}

void WindowQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    window_ = nullptr;
    tasks_.clear();
}

// The window handle is used under the lock only: close() may run on the window's
// thread just before it destroys the window, and a handle may be reused afterwards.
void WindowQueue::postLocked(UINT message) {
    if (window_ && !closed_) ::PostMessageW(window_, message, 0, 0);
}

void WindowQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    tasks_.push_back(std::move(task));
    if (tasks_.size() == 1) postLocked(kTasksMessage);
}

void WindowQueue::requestRefresh() {
    if (refreshPending_.exchange(true)) return;
    std::lock_guard lock(mutex_);
    postLocked(kRefreshMessage);
}

bool WindowQueue::handle(UINT message, WPARAM wParam) {
    if (message == kTasksMessage) {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty() || closed_) break;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
        return true;
    }
    if (message == kRefreshMessage) {
        const auto wait = lastRefresh_ + interval_ - std::chrono::steady_clock::now();
        if (wait <= std::chrono::steady_clock::duration::zero()) {
            refreshNow();
        } else {
            std::lock_guard lock(mutex_);
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
            if (window_) ::SetTimer(window_, kRefreshTimer, static_cast<UINT>(ms), nullptr);
        }
        return true;
    }
    if (message == WM_TIMER && wParam == kRefreshTimer) {
        HWND window = nullptr;
        {
            std::lock_guard lock(mutex_);
            window = window_;
        }
        if (window) ::KillTimer(window, kRefreshTimer);
        refreshNow();
        return true;
    }
    return false;
}

void WindowQueue::refreshNow() {
    // Cleared first: a change that lands while we refresh asks for the next round.
    refreshPending_.store(false);
    lastRefresh_ = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
    }
    refresh_();
}

}  // namespace window_ui
