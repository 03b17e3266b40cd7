#include <signal.h>
#include <sys/mman.h>

#include <cstddef>

#include "platform/crash_signals.h"
#include "platform/signal_stack.h"

namespace platform {
namespace {

// Room for the whole report and the record's send, which runs on this stack too.
constexpr std::size_t kStackSize = std::size_t{1024} * 1024;
// Below the stack: a handler that runs out of room faults here instead of writing over
// whatever is mapped beneath.
constexpr std::size_t kGuardSize = 4096;

}  // namespace

void* allocateSignalStack() {
    void* memory = ::mmap(nullptr, kStackSize + kGuardSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    ::mprotect(memory, kGuardSize, PROT_NONE);
    void* stackMemory = static_cast<char*>(memory) + kGuardSize;
    stack_t stack{};
    stack.ss_sp = stackMemory;
    stack.ss_size = kStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, kStackSize + kGuardSize);
        return nullptr;
    }
    return stackMemory;
}

void releaseSignalStack(void* stack) {
    if (!stack) return;
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    ::sigaltstack(&disable, nullptr);
    ::munmap(static_cast<char*>(stack) - kGuardSize, kStackSize + kGuardSize);
}

bool hasSignalStack() {
    stack_t current{};
    return ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

ThreadCrashStack::ThreadCrashStack() {
    // A thread that got one when it was created keeps that one.
    if (!hasSignalStack()) memory_ = allocateSignalStack();
}

ThreadCrashStack::~ThreadCrashStack() {
    releaseSignalStack(memory_);
}

}  // namespace platform
