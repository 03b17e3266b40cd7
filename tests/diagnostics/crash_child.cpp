// A program that installs the crash handler the way the launcher does and then fails
// in the way its first argument names:
//   crash_child MODE HOST RECEIVE_MS
//   MODE: null (writes through a null pointer three calls deep), overflow (endless
//   recursion), threadoverflow (the same on a thread with its own alternate stack),
//   rawthreadoverflow (the same on a thread that sets up nothing, as a library's would),
//   abort, badframe (a frame pointer that points nowhere, then a null write), terminate
//   (an exception nobody catches), throw (the same, thrown two calls deep after printing
//   where the throwing function lies, "SEGMENT:OFFSET" in hex, on a line of its own),
//   heldlock (a null write while holding the lock the region code is read under),
//   handlercrash (a null write, and another one in the handler as it reads the region
//   code), library (getObj of the UI library beside the program, as the launcher calls
//   it; the tests put one there that fails in its own way).
//   The HTTP phases, connecting included, are limited to RECEIVE_MS each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "launcher/diagnostics/diagnostics_setup.h"
#include "platform/crash_signals.h"
#include "platform/encoding.h"
#include "platform/module.h"
#include "platform/process_memory.h"
#include "tests/diagnostics/bad_frame.h"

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

[[gnu::noinline]] void throwingFunction() {
    throw std::runtime_error("nobody catches this");
}
[[gnu::noinline]] void callsTheThrower() {
    throwingFunction();
    asm volatile("");
}

void printWhere(void (*function)()) {
    platform::ModuleAddress where;
    platform::locateModuleAddress(reinterpret_cast<std::uint64_t>(function), where);
    std::printf("%02X:%08llX\n", where.segment, static_cast<unsigned long long>(where.offset));
    std::fflush(stdout);
}

std::mutex g_regionLock;
volatile bool g_crashInHandler = false;

std::wstring regionCode() {
    if (g_crashInHandler) writeThroughNull(nullptr);
    const std::lock_guard<std::mutex> lock(g_regionLock);
    return L"KR";
}

using GetObj = void* (*)();

void callUiLibrary() {
    const auto library = platform::Module::load(L"UI.dll");
    if (const auto getObj = library.function<GetObj>("getObj")) getObj();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string mode = argv[1];
    platform::HttpTimeouts timeouts;
    timeouts.connect = timeouts.send = timeouts.receive =
        std::chrono::milliseconds(std::atoi(argv[3]));
    diagnostics::InstallDiagnostics({platform::wideFromNarrow(argv[2]), regionCode, timeouts});

    if (mode == "null") outer();
    if (mode == "overflow") return recurse(0);
    if (mode == "threadoverflow") {
        std::thread([] {
            const platform::ThreadCrashStack crashStack;
            recurse(0);
        }).join();
    }
    if (mode == "rawthreadoverflow") std::thread([] { recurse(0); }).join();
    if (mode == "abort") std::abort();
    if (mode == "badframe") badFrame();
    if (mode == "terminate") throw std::runtime_error("nobody catches this");
    if (mode == "throw") {
        printWhere(&throwingFunction);
        callsTheThrower();
    }
    if (mode == "heldlock") {
        const std::lock_guard<std::mutex> lock(g_regionLock);
        outer();
    }
    if (mode == "handlercrash") {
        g_crashInHandler = true;
        outer();
    }
    if (mode == "library") callUiLibrary();
    return 3;
}
