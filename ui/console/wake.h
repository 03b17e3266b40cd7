// A wake-up the drawing thread can wait on beside its input: raised after every change
// of the UI's state and by the handler of an ending signal (or console event).
#pragma once

#include <cstdint>

namespace console_ui {

class Wake {
public:
    Wake();
    ~Wake();
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    // Safe from any thread and from a signal handler; a wake already pending stays one.
    void raise();
    // Takes every pending wake-up.
    void drain();
    // What the terminal waits on: the read end of a pipe on POSIX, an event on Windows.
    std::intptr_t waitable() const { return waitable_; }
    std::intptr_t raisable() const { return raisable_; }

private:
    std::intptr_t waitable_ = -1;
    std::intptr_t raisable_ = -1;
};

}  // namespace console_ui
