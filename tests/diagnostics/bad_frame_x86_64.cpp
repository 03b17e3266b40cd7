/*
 * Sets rbp to 0x10, then faults by storing through a null rax.
 */
#include "tests/diagnostics/bad_frame.h"

[[noreturn]] void badFrame() {
    asm volatile(
        "mov $0x10, %%rbp\n\t"
        "xor %%eax, %%eax\n\t"
        "movl $1, (%%rax)\n\t" ::
            : "rax", "memory");
    __builtin_unreachable();
}
