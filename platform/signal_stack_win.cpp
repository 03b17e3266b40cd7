#include <windows.h>

#include "platform/crash_signals.h"
#include "platform/signal_stack.h"

namespace platform {
namespace {

// What the exception filter needs of a thread's stack after an overflow: the report
// formats its pieces on the stack and the send builds a record.
constexpr ULONG kGuarantee = 64 * 1024;

// Windows runs the filter on the faulting thread's own stack; what stands for an
// alternate stack is the room the system keeps below the guard page for it.
ULONG currentGuarantee() {
    ULONG size = 0;
    return SetThreadStackGuarantee(&size) ? size : 0;
}

char g_token;  // a non-null result for a thread that has its room

}  // namespace

void* allocateSignalStack() {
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
