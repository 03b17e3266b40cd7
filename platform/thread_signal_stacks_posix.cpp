// Every thread of the process gets a signal stack of its own, from its first
// instruction to its end: also the threads that libraries start (the torrent
// library's, the UI library's, the HTTP library's resolver), which the launcher cannot
// reach otherwise. Without one, a thread that overflows its stack dies without a
// report, since the handler has no room to run.
//
// The program defines pthread_create itself; the dynamic linker binds every module's
// call to it (the symbol is exported from the executable), and it starts the thread
// through the next definition in line, the C library's or a sanitizer's.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/signal_stack.h"

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<CreateFunction> g_realCreate{nullptr};

CreateFunction realCreate() {
    CreateFunction create = g_realCreate.load(std::memory_order_acquire);
    if (!create) {
        create = reinterpret_cast<CreateFunction>(::dlsym(RTLD_NEXT, "pthread_create"));
        g_realCreate.store(create, std::memory_order_release);
    }
    return create;
}

struct Start {
    void* (*routine)(void*);
    void* argument;
};

// Released however the thread ends: by returning, by pthread_exit or by cancellation
// (both unwind the thread's stack, running destructors).
struct ThreadSignalStack {
    void* stack = platform::allocateSignalStack();
    ~ThreadSignalStack() { platform::releaseSignalStack(stack); }
};

void* runWithSignalStack(void* data) {
    const Start start = *static_cast<Start*>(data);
    delete static_cast<Start*>(data);
    const ThreadSignalStack signalStack;
    return start.routine(start.argument);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
    const CreateFunction create = realCreate();
    if (!create) return EAGAIN;
    auto* start = new (std::nothrow) Start{routine, argument};
    if (!start) return EAGAIN;
    const int result = create(thread, attributes, runWithSignalStack, start);
    if (result != 0) delete start;
    return result;
}
