#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cstring>
#include <exception>

#include "platform/crash_signals.h"
#include "platform/signal_stack.h"

namespace platform {
namespace {

#if !defined(__x86_64__)
#error "the register record is filled for x86-64 here"
#endif

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

std::atomic<CrashCallback> g_callback{nullptr};
// The signal of the crash being handled: the process ends by it, also when the
// watchdog has to end it. An uncaught exception ends by abort.
std::atomic<int> g_faultSignal{SIGABRT};
struct sigaction g_previousActions[kSignalCount];
bool g_installed = false;
std::terminate_handler g_previousTerminate = nullptr;
void* g_stack = nullptr;

std::uint16_t segment(std::uint64_t packed, int index) {
    return static_cast<std::uint16_t>(packed >> (16 * index));
}

std::uint16_t currentSegment(int which) {
    std::uint16_t value = 0;
    switch (which) {
        case 0:
            asm volatile("mov %%ss, %0" : "=r"(value));
            break;
        case 1:
            asm volatile("mov %%ds, %0" : "=r"(value));
            break;
        default:
            asm volatile("mov %%es, %0" : "=r"(value));
            break;
    }
    return value;
}

CpuRegisters fromContext(const ucontext_t& context) {
    const greg_t* g = context.uc_mcontext.gregs;
    CpuRegisters r;
    r.bits = 64;
    r.ax = static_cast<std::uint64_t>(g[REG_RAX]);
    r.bx = static_cast<std::uint64_t>(g[REG_RBX]);
    r.cx = static_cast<std::uint64_t>(g[REG_RCX]);
    r.dx = static_cast<std::uint64_t>(g[REG_RDX]);
    r.si = static_cast<std::uint64_t>(g[REG_RSI]);
    r.di = static_cast<std::uint64_t>(g[REG_RDI]);
    r.ip = static_cast<std::uint64_t>(g[REG_RIP]);
    r.sp = static_cast<std::uint64_t>(g[REG_RSP]);
    r.bp = static_cast<std::uint64_t>(g[REG_RBP]);
    r.flags = static_cast<std::uint64_t>(g[REG_EFL]);
    // cs, gs, fs and (on kernels that save it) ss share one slot, 16 bits each.
    const auto packed = static_cast<std::uint64_t>(g[REG_CSGSFS]);
    r.cs = segment(packed, 0);
    r.gs = segment(packed, 1);
    r.fs = segment(packed, 2);
    r.ss = segment(packed, 3) != 0 ? segment(packed, 3) : currentSegment(0);
    // The data segments are flat and never change in user mode: read them here.
    r.ds = currentSegment(1);
    r.es = currentSegment(2);
    return r;
}

void restoreDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    const auto& ucontext = *static_cast<const ucontext_t*>(context);
    g_faultSignal.store(signal);
    CrashEvent event;
    event.registers = fromContext(ucontext);
    event.address = event.registers.ip;
    if (const CrashCallback callback = g_callback.load()) callback(event);
    // End the way the fault would have ended the process without us. A fault raised by
    // an instruction comes back when the instruction runs again; a signal that was sent
    // (abort, kill) is sent once more and arrives as soon as this handler returns.
    restoreDefault(signal);
    if (signal == SIGABRT || info->si_code <= 0) ::raise(signal);
}

// Where an uncaught exception was thrown: the first frame below the C++ run-time's
// own (terminate, the throw, and any wrapper a sanitizer puts around the throw).
struct ThrowSite {
    const void* runtimeBase = nullptr;  // the module that holds std::terminate
    int frames = 0;
    bool pastRuntime = false;
    std::uint64_t calleeFrameAddress = 0;  // where the frame above the current one began
    bool found = false;
    std::uint64_t ip = 0, sp = 0, bp = 0, bx = 0;
};

bool isThrowWrapper(const Dl_info& info) {
    return info.dli_sname &&
           (std::strstr(info.dli_sname, "cxa_throw") || std::strstr(info.dli_sname, "cxa_rethrow"));
}

_Unwind_Reason_Code visitFrame(_Unwind_Context* context, void* data) {
    auto& site = *static_cast<ThrowSite*>(data);
    if (++site.frames > 32) return _URC_NORMAL_STOP;  // no throw anywhere near: give up
    int beforeInstruction = 0;
    std::uint64_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
    // A return address may already lie in the next function: look up the call itself.
    if (!beforeInstruction && ip > 0) --ip;
    const std::uint64_t frameAddress = _Unwind_GetCFA(context);
    Dl_info info{};
    const bool known = ::dladdr(reinterpret_cast<void*>(ip), &info) != 0;  // NOLINT
    const bool runtime = known && info.dli_fbase == site.runtimeBase;
    if (runtime || !site.pastRuntime || (known && isThrowWrapper(info))) {
        site.pastRuntime = site.pastRuntime || runtime;
        site.calleeFrameAddress = frameAddress;
        return _URC_NO_REASON;
    }
    site.found = true;
    site.ip = ip;
    site.sp = site.calleeFrameAddress;  // the stack pointer at the call out of this frame
    site.bp = _Unwind_GetGR(context, 6);
    site.bx = _Unwind_GetGR(context, 3);
    return _URC_NORMAL_STOP;
}

[[noreturn, gnu::noinline]] void onTerminate() {
    g_faultSignal.store(SIGABRT);
    // Captured in this frame, which stays live while the report is written, so the
    // stack the report reads is never one a returned call has left behind.
    ucontext_t context{};
    ::getcontext(&context);
    CrashEvent event;
    event.registers = fromContext(context);
    ThrowSite site;
    Dl_info runtime{};
    if (::dladdr(reinterpret_cast<void*>(&std::terminate), &runtime)) {  // NOLINT
        site.runtimeBase = runtime.dli_fbase;
        _Unwind_Backtrace(visitFrame, &site);
    }
    if (site.found) {
        // The report starts at the throw: its fault line, call stack and stack dump.
        event.registers.ip = site.ip;
        event.registers.sp = site.sp;
        event.registers.bp = site.bp;
        event.registers.bx = site.bx;
    }
    event.address = event.registers.ip;
    if (const CrashCallback callback = g_callback.load()) callback(event);
    std::abort();
}

// The crash handler took too long: end the process by the fault's own signal, with
// that signal's default action, so a parent sees the crash and not the watchdog.
void onWatchdog(int) {
    const int signal = g_faultSignal.load();
    restoreDefault(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // not reached: every fault signal ends the process
}

[[nodiscard]] bool installAlternateStack() {
    if (hasSignalStack()) return true;  // the thread has one already: keep it
    g_stack = allocateSignalStack();
    return g_stack != nullptr;
}

}  // namespace

bool installCrashHandlers(CrashCallback callback) {
    if (g_installed) return true;
    g_callback.store(callback);
    // Without an alternate stack the handler still runs, only a stack overflow is lost.
    (void)installAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kFatalSignals[i], &action, &g_previousActions[i]) != 0) {
            while (i-- > 0) ::sigaction(kFatalSignals[i], &g_previousActions[i], nullptr);
            return false;
        }
    }
    g_previousTerminate = std::set_terminate(onTerminate);
    g_installed = true;
    return true;
}

void restoreCrashHandlers() {
    if (!g_installed) return;
    for (int i = 0; i < kSignalCount; ++i) {
        ::sigaction(kFatalSignals[i], &g_previousActions[i], nullptr);
    }
    std::set_terminate(g_previousTerminate);
    releaseSignalStack(g_stack);
    g_stack = nullptr;
    g_callback.store(nullptr);
    g_installed = false;
}

void armCrashWatchdog(unsigned seconds) {
    struct sigaction action {};
    action.sa_handler = onWatchdog;
    action.sa_flags = SA_ONSTACK;
    sigfillset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    ::alarm(seconds);
}

}  // namespace platform
