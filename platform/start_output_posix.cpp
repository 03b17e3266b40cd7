/*
 * Prints start refusals to stderr and requested text to stdout.
 */
#include <cstdio>

#include "platform/start_output.h"

namespace platform {

void reachParentConsole() {}

void showStartProblem(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

bool showStartText(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    // Buffered text may meet a write error only at this flush.
    return std::fflush(stdout) == 0;
}

}  // namespace platform
