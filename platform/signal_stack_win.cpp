#include <windows.h>

#include <cstdint>

#include "platform/crash_signals.h"
#include "platform/signal_stack.h"

namespace platform {
namespace {

// What the exception filter needs of a thread's stack after an overflow: the system's
// dispatch of the exception and a hand-off to the thread that writes the report.
constexpr ULONG kGuarantee = 32 * 1024;
// The room is taken from the thread's own stack: only from one at least this large, so
// that a library's thread started with a small stack keeps what its code needs.
constexpr std::uintptr_t kSmallestStackForGuarantee = 16 * kGuarantee;

// Windows runs the filter on the faulting thread's own stack; what stands for an
// alternate stack is the room the system keeps below the guard page for it.
ULONG currentGuarantee() {
    ULONG size = 0;
    return SetThreadStackGuarantee(&size) ? size : 0;
}

// The size of the calling thread's stack as reserved: from the bottom of the
// allocation that holds it to its top.
std::uintptr_t reservedStackBytes() {
    MEMORY_BASIC_INFORMATION region{};
    const char here = 0;
    if (VirtualQuery(&here, &region, sizeof region) == 0) return 0;
    const auto* tib = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
    return reinterpret_cast<std::uintptr_t>(tib->StackBase) -
           reinterpret_cast<std::uintptr_t>(region.AllocationBase);
}

char g_token;  // a non-null result for a thread that has its room

}  // namespace

void* allocateSignalStack() {
    if (reservedStackBytes() < kSmallestStackForGuarantee) return nullptr;
    ULONG size = kGuarantee;
    return SetThreadStackGuarantee(&size) ? &g_token : nullptr;
}

void releaseSignalStack(void*) {
    // The guarantee ends with the thread; it cannot be made smaller.
}

bool hasSignalStack() {
    return currentGuarantee() >= kGuarantee;
}

ThreadCrashStack::ThreadCrashStack() {
    if (!hasSignalStack()) memory_ = allocateSignalStack();
}

ThreadCrashStack::~ThreadCrashStack() {
    releaseSignalStack(memory_);
}

}  // namespace platform
