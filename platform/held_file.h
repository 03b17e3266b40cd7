// Waiting for a file that another program holds open.
//
// On Windows a file open in another process without sharing (a running game's DLL, a
// virus scanner looking at what was just written) refuses to be opened, replaced or
// removed until that program lets go. Scanners let go within a second; a game keeps
// its files until it ends. So a held file is tried again for a few seconds, more often
// at first, and then given up with a reason that tells the player what to do.
//
// Header only and free of any system call, so that the archive library (which links
// nothing of the launcher) and the launcher's platform layer share one policy, and the
// schedule is tested on every platform. The system's side (which errors mean "held",
// the sleep) is held_file_win.h.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace held_file {

// The longest a single open, rename or delete waits for a held file, in all.
inline constexpr std::chrono::milliseconds kBound{5000};
// The first pause; each next one doubles, up to kLongestPause.
inline constexpr std::chrono::milliseconds kFirstPause{10};
inline constexpr std::chrono::milliseconds kLongestPause{500};

// The pause before the next try after `waited` in all so far; zero once the bound is
// reached. The last pause is cut so that the pauses add up to kBound exactly.
constexpr std::chrono::milliseconds pauseAfter(std::chrono::milliseconds waited) {
    if (waited >= kBound) return std::chrono::milliseconds{0};
    std::chrono::milliseconds pause = kFirstPause;
    // Doubling from the first pause while the sum stays below `waited` finds the next one.
    for (std::chrono::milliseconds sum{0}; sum + pause <= waited && pause < kLongestPause;) {
        sum += pause;
        pause = pause * 2 < kLongestPause ? pause * 2 : kLongestPause;
    }
    return pause < kBound - waited ? pause : kBound - waited;
}

// Calls `attempt` until it is done, sleeping with `sleep(pause)` in between. `attempt`
// answers true when it is done (it worked, or failed for a reason waiting cannot cure)
// and false when the file was held. False when the file was still held at the bound.
template <class Attempt, class Sleep>
bool retryWhileHeld(Attempt&& attempt, Sleep&& sleep) {
    std::chrono::milliseconds waited{0};
    for (;;) {
        if (attempt()) return true;
        const std::chrono::milliseconds pause = pauseAfter(waited);
        if (pause.count() == 0) return false;
        sleep(pause);
        waited += pause;
    }
}

// The reason shown for a file still held at the bound: what the player can do about it.
inline std::string heldReason(std::string_view path) {
    return "close the game or the program using " + std::string(path);
}

}  // namespace held_file
