// Catching the process's fatal faults: the signals that end it (invalid memory access,
// bus error, illegal instruction, arithmetic error, abort) and std::terminate. On POSIX
// the callback runs on the faulting thread, for signals on an alternate stack, so a
// thread whose stack overflowed can still be reported; on Windows it runs on a thread
// made for it in advance while the faulting thread waits. A program that links
// quarn_thread_signal_stacks gives every thread such a stack (on Windows room below its
// guard page), libraries' threads too.
#pragma once

#include <cstdint>

namespace platform {

// The integer registers of the faulting thread. `bits` tells how wide they are (32 or
// 64); a 32-bit record uses the low halves only.
struct CpuRegisters {
    unsigned bits = 64;
    std::uint64_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    std::uint64_t ip = 0, sp = 0, bp = 0, flags = 0;
    std::uint16_t cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
};

// For std::terminate the registers are those of the frame that threw (or called
// terminate), recovered from the unwinding tables: the fault address, the call stack and
// the stack dump then start there, in frames that stay live while the callback runs.
struct CrashEvent {
    CpuRegisters registers;
    std::uint64_t address = 0;  // the faulting instruction
};

// Must not return to the fault: when it returns the process ends the way the fault
// would have ended it without a handler.
using CrashCallback = void (*)(const CrashEvent& event);

// Installs `callback` for the fatal signals (with an alternate stack for the calling
// thread) and as the std::terminate handler, keeping what was installed before.
// Returns false when a signal handler could not be installed.
[[nodiscard]] bool installCrashHandlers(CrashCallback callback);

// Puts back the handlers and the alternate stack installCrashHandlers replaced.
void restoreCrashHandlers();

// An alternate signal stack for the calling thread while the object lives, so that a
// stack overflow on that thread is reported too (installCrashHandlers gives its own
// thread one). Every long-lived thread the launcher starts holds one at its top; the
// object must be destroyed on the thread that created it. A thread that has a signal
// stack already keeps it, and the object then does nothing.
class ThreadCrashStack {
public:
    ThreadCrashStack();
    ~ThreadCrashStack();
    ThreadCrashStack(const ThreadCrashStack&) = delete;
    ThreadCrashStack& operator=(const ThreadCrashStack&) = delete;

private:
    void* memory_ = nullptr;
};

// Ends the process after `seconds`, whatever it is doing then, by the signal of the
// crash being handled (with that signal's default action): a bound on the time a crash
// handler may take that leaves the crash's own exit status.
void armCrashWatchdog(unsigned seconds);

}  // namespace platform
