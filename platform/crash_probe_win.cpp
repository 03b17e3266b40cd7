// A program that installs the crash handlers, prints what its callback was handed and
// then writes through a null pointer; the Windows tests run it and read its output.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "platform/crash_signals.h"

namespace {

void onCrash(const platform::CrashEvent& event) {
    std::printf("bits=%u ip=%llx address=%llx sp=%llx bp=%llx cs=%x\n", event.registers.bits,
                static_cast<unsigned long long>(event.registers.ip),
                static_cast<unsigned long long>(event.address),
                static_cast<unsigned long long>(event.registers.sp),
                static_cast<unsigned long long>(event.registers.bp), event.registers.cs);
    std::fflush(stdout);
}

[[gnu::noinline]] void writeThroughNull(volatile int* target) {
    *target = 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!platform::installCrashHandlers(onCrash)) return 2;
    if (argc > 1 && std::string_view(argv[1]) == "terminate") std::terminate();
    writeThroughNull(nullptr);
    return 0;
}
