/*
 * Checks the retry schedule and loop without a real file or any waiting. A scripted attempt and a
 * sleep that merely records its pause go through retryWhileHeld, so the tests can compare tries,
 * pauses and their sum with the constants. pauseAfter and heldReason are also called directly.
 */
#include "platform/held_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;

// Tries `attempt` answers in turn (true: done), recording each pause asked for.
struct Scripted {
    std::vector<bool> answers;
    std::size_t tries = 0;
    std::vector<milliseconds> pauses;

    // Once the answers run out, each further try is counted and reports held, so an empty script
    // runs to the bound. Counts add up across runs, so each case needs a fresh Scripted.
    bool run() {
        return held_file::retryWhileHeld(
            [&] { return tries < answers.size() ? bool(answers[tries++]) : (++tries, false); },
            [&](milliseconds pause) { pauses.push_back(pause); });
    }
    milliseconds slept() const {
        milliseconds sum{0};
        for (const milliseconds pause : pauses) sum += pause;
        return sum;
    }
};

TEST(HeldFile, PausesStartShortDoubleAndAddUpToTheBoundExactly) {
    Scripted held;  // never done: held for good
    EXPECT_FALSE(held.run());
    ASSERT_GE(held.pauses.size(), 3u);
    EXPECT_EQ(held.pauses[0], held_file::kFirstPause);
    EXPECT_EQ(held.pauses[1], held_file::kFirstPause * 2);
    for (std::size_t i = 1; i < held.pauses.size(); ++i) {
        EXPECT_LE(held.pauses[i], held_file::kLongestPause) << i;
        EXPECT_GT(held.pauses[i].count(), 0) << i;
    }
    // The pauses run 10, 20, 40, 80, 160, 320, then eight of 500, which makes 4630; the last is
    // cut to 370.
    EXPECT_EQ(held.slept(), held_file::kBound);
    EXPECT_EQ(held.tries, held.pauses.size() + 1);  // one try after the last pause
    // A scanner's 300 ms hold costs little more than itself: short pauses cover it.
    milliseconds sum{0};
    // Here 10 + 20 + 40 + 80 + 160 stops the sum at 310.
    for (std::size_t i = 0; sum < milliseconds(300); ++i) sum += held.pauses[i];
    EXPECT_LE(sum, milliseconds(700));
}

TEST(HeldFile, StopsAtTheFirstTryThatIsDone) {
    const struct {
        const char* name;
        std::vector<bool> answers;
        std::size_t tries;
    } cases[] = {
        {"done at once", {true}, 1},
        {"let go after three tries", {false, false, false, true}, 4},
    };
    for (const auto& c : cases) {
        Scripted script;
        script.answers = c.answers;
        EXPECT_TRUE(script.run()) << c.name;
        EXPECT_EQ(script.tries, c.tries) << c.name;
        // The try that finishes is followed by no pause.
        EXPECT_EQ(script.pauses.size(), c.tries - 1) << c.name;
    }
}

TEST(HeldFile, PauseAfterTheBoundIsNone) {
    EXPECT_EQ(held_file::pauseAfter(held_file::kBound).count(), 0);
    EXPECT_EQ(held_file::pauseAfter(held_file::kBound + milliseconds(1)).count(), 0);
    // The schedule would give 500 here, but only 3 remain.
    EXPECT_EQ(held_file::pauseAfter(held_file::kBound - milliseconds(3)), milliseconds(3));
}

TEST(HeldFile, ReasonNamesTheFileAndWhatToDo) {
    EXPECT_EQ(held_file::heldReason("C:\\Game\\Bin\\x64\\game.dll"),
              "close the game or the program using C:\\Game\\Bin\\x64\\game.dll");
}

}  // namespace
