#include "platform/crash_handoff_win.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace platform::crash_handoff {
namespace {

// The handling thread writes the report with fixed buffers on its stack, then sends
// the record through WinHTTP, whose first use loads and sets up libraries: room for
// both, reserved only (pages are committed as they are touched).
constexpr SIZE_T kHandlerStackBytes = 1024 * 1024;
constexpr DWORD kPollMs = 50;

std::atomic<CrashCallback> g_callback{nullptr};
HANDLE g_wake = nullptr;  // auto-reset: the crash to handle is in g_pending
HANDLE g_done = nullptr;  // manual-reset: the crash was handled
HANDLE g_thread = nullptr;
DWORD g_threadId = 0;
const CrashEvent* g_pending = nullptr;  // written before g_wake is set
std::atomic<DWORD> g_owner{0};          // the thread whose crash is handled
std::atomic<DWORD> g_code{STATUS_ACCESS_VIOLATION};
std::atomic<ULONGLONG> g_deadline{0};  // GetTickCount64 milliseconds; 0 until armed

DWORD WINAPI handlingThread(void*) {
    WaitForSingleObject(g_wake, INFINITE);
    if (const CrashCallback callback = g_callback.load()) callback(*g_pending);
    SetEvent(g_done);
    return 0;
}

bool handlerAlive() {
    return g_thread != nullptr && WaitForSingleObject(g_thread, 0) == WAIT_TIMEOUT;
}

// Until the crash is handled or its bound has passed.
void waitForHandling() {
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        if (WaitForSingleObject(g_done, kPollMs) == WAIT_OBJECT_0) return;
        const ULONGLONG deadline = g_deadline.load();
        const ULONGLONG now = GetTickCount64();
        if (deadline != 0 ? now >= deadline : now - started >= kUnarmedBoundMs) return;
    }
}

DWORD WINAPI watchdog(void* seconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(seconds)) * 1000);
    endProcess();
}

}  // namespace

bool start(CrashCallback callback) {
    g_callback.store(callback);
    if (g_thread != nullptr) return true;
    g_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_wake == nullptr || g_done == nullptr) return false;
    g_thread = CreateThread(nullptr, kHandlerStackBytes, handlingThread, nullptr,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, &g_threadId);
    return g_thread != nullptr;
}

void stop() {
    g_callback.store(nullptr);
}

void claim(DWORD code) {
    const DWORD self = GetCurrentThreadId();
    // The handling crashed (on its thread, or inline on the crashed one): no second try.
    if (self == g_threadId) endProcess();
    DWORD owner = 0;
    if (!g_owner.compare_exchange_strong(owner, self)) {
        if (owner == self) endProcess();
        // Another thread's crash is being reported: let that report finish first.
        if (g_done != nullptr) waitForHandling();
        endProcess();
    }
    g_code.store(code);
}

void handOver(const CrashEvent& event) {
    if (g_wake != nullptr && g_done != nullptr && handlerAlive()) {
        g_pending = &event;
        SetEvent(g_wake);
        waitForHandling();
        return;
    }
    if (const CrashCallback callback = g_callback.load()) callback(event);
}

DWORD faultCode() {
    return g_code.load();
}

void endProcess() {
    TerminateProcess(GetCurrentProcess(), g_code.load());
    std::abort();  // not reached
}

void armBound(unsigned seconds) {
    g_deadline.store(GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000);
    // Nobody waits when the crashed thread handles its crash itself: a thread must.
    if (handlerAlive()) return;
    const HANDLE thread =
        CreateThread(nullptr, 64 * 1024, watchdog,
                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(seconds)), 0, nullptr);
    if (thread) CloseHandle(thread);
}

}  // namespace platform::crash_handoff
