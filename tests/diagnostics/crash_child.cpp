// A program that installs the crash handler the way the launcher does and then fails
// in the way its first argument names:
//   crash_child MODE HOST RECEIVE_MS
//   MODE: null (writes through a null pointer three calls deep), overflow (endless
//   recursion), threadoverflow (the same on a thread with its own alternate stack), abort, badframe
//   (a frame pointer that points nowhere, then a null write), terminate (an exception nobody
//   catches).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "launcher/diagnostics/diagnostics_setup.h"
#include "platform/crash_signals.h"
#include "platform/encoding.h"

namespace {

// Not caught by the undefined-behaviour checks of sanitizer builds: the fault is the point.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void writeThroughNull(volatile int* target) {
    *target = 1;
}
[[gnu::noinline]] void middle(volatile int* target) {
    writeThroughNull(target);
    asm volatile("");  // no tail call: keep this frame on the stack
}
[[gnu::noinline]] void outer() {
    middle(nullptr);
    asm volatile("");
}

#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int recurse(int depth) {
    volatile char room[64];
    room[0] = static_cast<char>(depth);
    return recurse(depth + 1) + room[0];
}

[[noreturn]] void badFrame() {
    asm volatile(
        "mov $0x10, %%rbp\n\t"
        "xor %%eax, %%eax\n\t"
        "movl $1, (%%rax)\n\t" ::
            : "rax", "memory");
    __builtin_unreachable();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string mode = argv[1];
    platform::HttpTimeouts timeouts;
    timeouts.connect = std::chrono::seconds(5);
    timeouts.send = timeouts.receive = std::chrono::milliseconds(std::atoi(argv[3]));
    diagnostics::InstallDiagnostics(
        {platform::wideFromNarrow(argv[2]), [] { return std::wstring(L"KR"); }, timeouts});

    if (mode == "null") outer();
    if (mode == "overflow") return recurse(0);
    if (mode == "threadoverflow") {
        std::thread([] {
            const platform::ThreadCrashStack crashStack;
            recurse(0);
        }).join();
    }
    if (mode == "abort") std::abort();
    if (mode == "badframe") badFrame();
    if (mode == "terminate") throw std::runtime_error("nobody catches this");
    return 3;
}
