/*
 * Sets ebp to 0x10, then faults by storing through a null eax.
 */
#include "tests/diagnostics/bad_frame.h"

[[noreturn]] void badFrame() {
    asm volatile(
        "mov $0x10, %%ebp\n\t"
        "xor %%eax, %%eax\n\t"
        "movl $1, (%%eax)\n\t" ::
            : "eax", "memory");
    __builtin_unreachable();
}
