#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "platform/crash_handoff_win.h"
#include "platform/crash_signals.h"
#include "platform/signal_stack.h"

namespace platform {
namespace {

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
_invalid_parameter_handler g_previousInvalidParameter = nullptr;
std::terminate_handler g_previousTerminate = nullptr;
void (*g_previousAbortSignal)(int) = SIG_DFL;
int g_previousErrorMode = _OUT_TO_DEFAULT;
bool g_installed = false;

// The run-time's code for an invalid argument, and the exit code abort() gives.
constexpr DWORD kInvalidParameterCode = 0xC0000417;
constexpr DWORD kAbortCode = 3;

void fillRegisters(const CONTEXT& c, CpuRegisters& r) {
#if defined(__i386__)
    r.bits = 32;
    r.ax = c.Eax, r.bx = c.Ebx, r.cx = c.Ecx, r.dx = c.Edx, r.si = c.Esi, r.di = c.Edi;
    r.ip = c.Eip, r.sp = c.Esp, r.bp = c.Ebp;
#else
    r.bits = 64;
    r.ax = c.Rax, r.bx = c.Rbx, r.cx = c.Rcx, r.dx = c.Rdx, r.si = c.Rsi, r.di = c.Rdi;
    r.ip = c.Rip, r.sp = c.Rsp, r.bp = c.Rbp;
#endif
    r.flags = c.EFlags;
    r.cs = static_cast<std::uint16_t>(c.SegCs);
    r.ss = static_cast<std::uint16_t>(c.SegSs);
    r.ds = static_cast<std::uint16_t>(c.SegDs);
    r.es = static_cast<std::uint16_t>(c.SegEs);
    r.fs = static_cast<std::uint16_t>(c.SegFs);
    r.gs = static_cast<std::uint16_t>(c.SegGs);
}

// The crashed thread may be down to its last two pages of stack (Wine gives a filter
// after an overflow little more than 2 KB, whatever guarantee was asked): it claims the
// handling, fills the one event and waits, and that is all it does.
CrashEvent g_event;

void report(const CONTEXT& context, std::uint64_t address, DWORD code) {
    crash_handoff::claim(code);
    fillRegisters(context, g_event.registers);
    g_event.address = address;
    crash_handoff::handOver(g_event);
}

// The process ends here, by the exception's code, as returning "execute handler" would
// end it, without the system's error dialog; but without unwinding the crashed thread's
// stack first, which after an overflow has no room for it.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    report(*pointers->ContextRecord,
           reinterpret_cast<std::uintptr_t>(pointers->ExceptionRecord->ExceptionAddress), code);
    crash_handoff::endProcess();
}

// The context is captured in this frame, which stays live while the report is
// written, so the stack the report reads is never one a returned call left behind.
[[noreturn, gnu::noinline]] void reportHereAndEnd(DWORD code) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_FULL;
    RtlCaptureContext(&context);
#if defined(__i386__)
    report(context, context.Eip, code);
#else
    report(context, context.Rip, code);
#endif
    crash_handoff::endProcess();
}

void onInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
    reportHereAndEnd(kInvalidParameterCode);
}

[[noreturn]] void onTerminate() {
    reportHereAndEnd(kAbortCode);
}

// abort() of the shared C run-time (msvcrt.dll) raises SIGABRT before it ends the
// process: the launcher's own abort, and that of every library on the same run-time,
// whose C++ run-time is its own (std::terminate there ends in this abort too).
void onAbortSignal(int) {
    reportHereAndEnd(kAbortCode);
}

}  // namespace

bool installCrashHandlers(CrashCallback callback) {
    if (g_installed) return true;
    // Room for the filter on this thread when its stack overflows; the report itself is
    // made on the handling thread.
    allocateSignalStack();
    (void)crash_handoff::start(callback);
    g_previousFilter = SetUnhandledExceptionFilter(onUnhandledException);
    g_previousInvalidParameter = _set_invalid_parameter_handler(onInvalidParameter);
    g_previousTerminate = std::set_terminate(onTerminate);
    g_previousAbortSignal = std::signal(SIGABRT, onAbortSignal);
    // No error dialog of the system, and none of the run-time: the report is all the
    // player sees of a crash. (A windowed program's abort() would otherwise show its
    // message box before it raises SIGABRT, and wait there for a click.)
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    g_previousErrorMode = _set_error_mode(_OUT_TO_STDERR);
    g_installed = true;
    return true;
}

void restoreCrashHandlers() {
    if (!g_installed) return;
    SetUnhandledExceptionFilter(g_previousFilter);
    _set_invalid_parameter_handler(g_previousInvalidParameter);
    std::set_terminate(g_previousTerminate);
    std::signal(SIGABRT, g_previousAbortSignal);
    _set_error_mode(g_previousErrorMode);
    crash_handoff::stop();
    g_installed = false;
}

void armCrashWatchdog(unsigned seconds) {
    crash_handoff::armBound(seconds);
}

}  // namespace platform
