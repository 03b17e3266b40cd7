// A wait with an end, for tests whose code under test may hang: after `limit` the test
// fails with `what` and the program ends at once (the threads that should have let it
// go on may never return, and a hang would otherwise cost ctest's whole time-out).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

template <typename Done>
void awaitOrEnd(Done done, std::chrono::milliseconds limit, const char* what) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "hung: " << what << " (after " << limit.count() << " ms)";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
