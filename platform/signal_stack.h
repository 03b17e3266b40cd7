// Alternate signal stacks: the room a crash handler runs in when the thread's own
// stack is used up. Each thread has at most one; these work on the calling thread.
#pragma once

namespace platform {

// Maps a signal stack, with an inaccessible page below it, and makes it the calling
// thread's. Null when either step fails (the thread then keeps what it had).
void* allocateSignalStack();

// Switches the calling thread's signal stack off and unmaps `stack`, a result of
// allocateSignalStack on this thread. Null does nothing.
void releaseSignalStack(void* stack);

// Whether the calling thread has a signal stack already.
bool hasSignalStack();

}  // namespace platform
