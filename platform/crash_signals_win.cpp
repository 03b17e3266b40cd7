#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <exception>

#include "platform/crash_signals.h"
#include "platform/signal_stack.h"

namespace platform {
namespace {

std::atomic<CrashCallback> g_callback{nullptr};
// The code of the crash being handled: the process's exit code, as Windows gives a
// process that an exception ended, also when the watchdog has to end it.
std::atomic<DWORD> g_faultCode{STATUS_ACCESS_VIOLATION};
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
_invalid_parameter_handler g_previousInvalidParameter = nullptr;
std::terminate_handler g_previousTerminate = nullptr;
bool g_installed = false;

// The run-time's code for an invalid argument, and the one abort() reports.
constexpr DWORD kInvalidParameterCode = 0xC0000417;
constexpr DWORD kAbortCode = 3;

CpuRegisters fromContext(const CONTEXT& c) {
    CpuRegisters r;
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
    return r;
}

void report(const CONTEXT& context, std::uint64_t address) {
    CrashEvent event;
    event.registers = fromContext(context);
    event.address = address;
    if (const CrashCallback callback = g_callback.load()) callback(event);
}

// Returning "execute handler" ends the process with the exception's code and without
// the system's error dialog.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* pointers) {
    g_faultCode.store(pointers->ExceptionRecord->ExceptionCode);
    report(*pointers->ContextRecord,
           reinterpret_cast<std::uintptr_t>(pointers->ExceptionRecord->ExceptionAddress));
    return EXCEPTION_EXECUTE_HANDLER;
}

// The context is captured in this frame, which stays live while the report is
// written, so the stack the report reads is never one a returned call left behind.
[[noreturn, gnu::noinline]] void reportHereAndEnd(DWORD code) {
    g_faultCode.store(code);
    CONTEXT context{};
    context.ContextFlags = CONTEXT_FULL;
    RtlCaptureContext(&context);
    report(context, fromContext(context).ip);
    TerminateProcess(GetCurrentProcess(), code);
    std::abort();
}

void onInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
    reportHereAndEnd(kInvalidParameterCode);
}

[[noreturn]] void onTerminate() {
    reportHereAndEnd(kAbortCode);
}

DWORD WINAPI watchdog(void* seconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(seconds)) * 1000);
    TerminateProcess(GetCurrentProcess(), g_faultCode.load());
    return 0;
}

}  // namespace

bool installCrashHandlers(CrashCallback callback) {
    if (g_installed) return true;
    g_callback.store(callback);
    // Room for the handler on this thread when its stack overflows.
    allocateSignalStack();
    g_previousFilter = SetUnhandledExceptionFilter(onUnhandledException);
    g_previousInvalidParameter = _set_invalid_parameter_handler(onInvalidParameter);
    g_previousTerminate = std::set_terminate(onTerminate);
    // No error dialog of the system: the report is all the player sees of a crash.
    // (The run-time's own abort box never shows: a reported crash ends by
    // TerminateProcess before abort is reached.)
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    g_installed = true;
    return true;
}

void restoreCrashHandlers() {
    if (!g_installed) return;
    SetUnhandledExceptionFilter(g_previousFilter);
    _set_invalid_parameter_handler(g_previousInvalidParameter);
    std::set_terminate(g_previousTerminate);
    g_callback.store(nullptr);
    g_installed = false;
}

void armCrashWatchdog(unsigned seconds) {
    const HANDLE thread =
        CreateThread(nullptr, 64 * 1024, watchdog,
                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(seconds)), 0, nullptr);
    if (thread) CloseHandle(thread);
}

}  // namespace platform
