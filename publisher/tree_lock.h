// One writer at a time on a served tree.
//
// TREE/publish.lock (beside www/, so never served) is held with flock for the whole of a
// command: exclusively by a command that writes the tree (release --add, resign), shared
// by verify, so that verify never reads a tree half written. The kernel lets go of the
// lock when its holder ends, however it ends, so a killed run leaves no stale lock. A
// writer keeps "PID COMMAND" in the file while it holds it, for the message another
// command prints while it waits or when it gives up.
#pragma once

#include <filesystem>
#include <string>

namespace publisher {

inline constexpr char kTreeLockName[] = "publish.lock";

// Seconds a command waits for the tree by default: a large release packs for minutes.
inline constexpr int kDefaultLockWaitSeconds = 600;

class TreeLock {
public:
    enum class Kind { shared, exclusive };

    TreeLock() = default;
    ~TreeLock();  // lets go (a writer empties the file first)
    TreeLock(const TreeLock&) = delete;
    TreeLock& operator=(const TreeLock&) = delete;

    // Takes the lock of `tree`, waiting at most `waitSeconds` (0: not at all) and saying
    // once on standard error whom it waits for. `command` is what a writer records beside
    // its pid. False with a reason naming the holder when the time ran out, or when the
    // lock file cannot be opened.
    [[nodiscard]] bool acquire(const std::filesystem::path& tree, Kind kind, int waitSeconds,
                               const std::string& command, std::string& error);
    // After a failed acquire: whether another command held the lock throughout.
    bool busy() const { return busy_; }

private:
    int descriptor_ = -1;
    bool busy_ = false;
    bool exclusive_ = false;
};

}  // namespace publisher
