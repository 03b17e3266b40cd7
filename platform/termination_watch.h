// Requests from outside to end the process, for a launcher whose UI library does not take
// them itself: SIGTERM, SIGINT and SIGHUP on POSIX; on Windows Ctrl+C, Ctrl+Break, closing
// the console, and the process's end-request event, which another launcher sets to ask a
// launcher without a window to end (ProcessTable::askToEnd). A UI library that takes these
// requests (its own handlers, installed later) comes first; this watch sees only what
// nobody else took.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class TerminationWatch {
public:
    // `onRequest` runs on a thread of its own with the signal's number (on Windows the
    // POSIX number it stands for: SIGINT 2, SIGHUP 1, SIGTERM 15) and is expected to end
    // the process. A request ignored when the watch began (nohup) stays ignored.
    explicit TerminationWatch(std::function<void(int)> onRequest);
    // Puts back what was there before; no request is handled afterwards.
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
