#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <exception>

#include "platform/crash_signals.h"

namespace platform {
namespace {

#if !defined(__x86_64__)
#error "the register record is filled for x86-64 here"
#endif

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
// Room for the whole report and the record's send, which runs on this stack too.
constexpr std::size_t kAlternateStackSize = std::size_t{1024} * 1024;

std::atomic<CrashCallback> g_callback{nullptr};
struct sigaction g_previousActions[kSignalCount];
bool g_installed = false;
std::terminate_handler g_previousTerminate = nullptr;
stack_t g_previousStack{};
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

[[noreturn]] void onTerminate() {
    CrashEvent event;
    event.registers = captureRegisters();
    event.address = event.registers.ip;
    if (const CrashCallback callback = g_callback.load()) callback(event);
    std::abort();
}

bool installAlternateStack() {
    void* memory = ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return false;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackSize;
    if (::sigaltstack(&stack, &g_previousStack) != 0) {
        ::munmap(memory, kAlternateStackSize);
        return false;
    }
    g_stack = memory;
    return true;
}

}  // namespace

bool installCrashHandlers(CrashCallback callback) {
    if (g_installed) return true;
    g_callback.store(callback);
    // Without an alternate stack the handler still runs, only a stack overflow is lost.
    installAlternateStack();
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
    if (g_stack) {
        ::sigaltstack(&g_previousStack, nullptr);
        ::munmap(g_stack, kAlternateStackSize);
        g_stack = nullptr;
    }
    g_callback.store(nullptr);
    g_installed = false;
}

ThreadCrashStack::ThreadCrashStack() {
    void* memory = ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return;  // the thread still gets reports, only not of overflows
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, kAlternateStackSize);
        return;
    }
    memory_ = memory;
}

ThreadCrashStack::~ThreadCrashStack() {
    if (!memory_) return;
    // A new thread starts without an alternate stack: leave it that way again.
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    ::sigaltstack(&disable, nullptr);
    ::munmap(memory_, kAlternateStackSize);
}

void armCrashWatchdog(unsigned seconds) {
    restoreDefault(SIGALRM);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    ::alarm(seconds);
}

CpuRegisters captureRegisters() {
    ucontext_t context{};
    ::getcontext(&context);
    return fromContext(context);
}

}  // namespace platform
