#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/termination_watch.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
std::atomic<int> requestFd{-1};

extern "C" void onTerminationSignal(int signal) {
    const int saved = errno;
    const int fd = requestFd.load();
    const auto byte = static_cast<unsigned char>(signal);
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

struct TerminationWatch::State {
    int pipe[2] = {-1, -1};
    struct sigaction saved[kSignalCount] = {};
    bool installed[kSignalCount] = {};
    std::thread thread;
};

TerminationWatch::TerminationWatch(std::function<void(int)> onRequest)
    : state_(std::make_unique<State>()) {
    if (::pipe2(state_->pipe, O_CLOEXEC) != 0) return;
    requestFd.store(state_->pipe[1]);
    state_->thread = std::thread([fd = state_->pipe[0], onRequest = std::move(onRequest)] {
        unsigned char byte = 0;
        for (;;) {
            const ssize_t got = ::read(fd, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 1 || byte == 0) return;  // 0: the watch ends
            onRequest(byte);
        }
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        state_->installed[i] = ::sigaction(kSignals[i], &action, &state_->saved[i]) == 0;
    }
}

TerminationWatch::~TerminationWatch() {
    for (int i = 0; i < kSignalCount; ++i) {
        if (state_->installed[i]) ::sigaction(kSignals[i], &state_->saved[i], nullptr);
    }
    if (state_->pipe[1] < 0) return;
    requestFd.store(-1);
    const unsigned char end = 0;
    (void)!::write(state_->pipe[1], &end, 1);
    if (state_->thread.joinable()) state_->thread.join();
    ::close(state_->pipe[0]);
    ::close(state_->pipe[1]);
}

}  // namespace platform
