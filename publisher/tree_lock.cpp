#include "publisher/tree_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "publisher/progress.h"

namespace publisher {

namespace {

// Who holds the lock, as the holder wrote it: "pid N (COMMAND)", or words for a reader.
std::string holderOf(int descriptor) {
    char text[256] = {};
    const ssize_t got = pread(descriptor, text, sizeof text - 1, 0);
    std::string holder = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    if (holder.empty()) return "another quarn-publish (a verify, or a writer just starting)";
    const auto blank = holder.find(' ');
    if (blank == std::string::npos) return "pid " + holder;
    return "pid " + holder.substr(0, blank) + " (quarn-publish " + holder.substr(blank + 1) + ")";
}

}  // namespace

TreeLock::~TreeLock() {
    if (descriptor_ < 0) return;
    if (exclusive_ && ftruncate(descriptor_, 0) != 0) {
        // A stale pid in a free lock file misleads nobody: only a holder's text is shown.
    }
    close(descriptor_);  // lets go of the lock
}

bool TreeLock::acquire(const std::filesystem::path& tree, Kind kind, int waitSeconds,
                       const std::string& command, std::string& error) {
    const std::filesystem::path path = tree / kTreeLockName;
    descriptor_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor_ < 0 && kind == Kind::shared)
        descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor_ < 0)
        return error = "cannot open " + path.string() + ": " + std::strerror(errno), false;
    const int operation = (kind == Kind::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    const auto named = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool said = false;
    while (flock(descriptor_, operation) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return error = "cannot lock " + path.string() + ": " + std::strerror(errno), false;
        busy_ = std::chrono::steady_clock::now() >= deadline;
        if (busy_)
            return error = tree.string() + " is in use by " + holderOf(descriptor_) +
                           (waitSeconds > 0 ? "; waited " + std::to_string(waitSeconds) + " s"
                                            : std::string()) +
                           " (try again when it has finished, or give --wait SECONDS)",
                   false;
        // A writer names itself a moment after it took the lock: give it that moment.
        const std::string holder = holderOf(descriptor_);
        if (!said && (holder.rfind("pid ", 0) == 0 || std::chrono::steady_clock::now() >= named)) {
            warn("waiting for " + tree.string() + ", in use by " + holder + " (at most " +
                 std::to_string(waitSeconds) + " s)");
            said = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    exclusive_ = kind == Kind::exclusive;
    if (exclusive_) {
        const std::string text = std::to_string(getpid()) + " " + command + "\n";
        if (ftruncate(descriptor_, 0) != 0 ||
            pwrite(descriptor_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
            return error = "cannot write " + path.string() + ": " + std::strerror(errno), false;
    }
    return true;
}

}  // namespace publisher
