#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

#include "ui/console/output.h"
#include "ui/console/terminal.h"

namespace console_ui {

static_assert(kSignalHangUp == SIGHUP && kSignalInterrupt == SIGINT && kSignalTerminate == SIGTERM);

namespace {

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};
constexpr std::size_t kWatchedCount = std::size(kWatchedSignals);

std::atomic<int> endingSignalSeen{0};
std::atomic<bool> resizeSeen{false};
std::atomic<int> signalWakeFd{-1};

extern "C" void onWatchedSignal(int signal) {
    if (signal == SIGWINCH) {
        resizeSeen.store(true);
    } else {
        endingSignalSeen.store(signal);
    }
    const int fd = signalWakeFd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto ignored = ::write(fd, &byte, 1);
    }
}

}  // namespace

struct TerminalSession::Native {
    Native(int in, int out) : inFd(in), outFd(out) {}
    int inFd;
    int outFd;
    bool restoreModes = false;
    termios saved{};
    KeyDecoder decoder;
};

struct SignalWatch::Saved {
    struct sigaction actions[kWatchedCount];
};

const bool kTermNamesTerminal = true;

bool isTerminal(int fd) {
    return ::isatty(fd) == 1;
}

TerminalSession::TerminalSession(int inFd, int outFd)
    : native_(std::make_unique<Native>(inFd, outFd)) {
    if (::tcgetattr(inFd, &native_->saved) == 0) {
        termios raw = native_->saved;
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        native_->restoreModes = ::tcsetattr(inFd, TCSADRAIN, &raw) == 0;
    }
    (void)writeAllTo(outFd, kAnsiEnterScreen);  // a closed terminal hears nothing
}

TerminalSession::~TerminalSession() {
    (void)writeAllTo(native_->outFd, kAnsiLeaveScreen);
    if (native_->restoreModes) ::tcsetattr(native_->inFd, TCSADRAIN, &native_->saved);
}

TerminalSize TerminalSession::size() const {
    winsize size{};
    if (::ioctl(native_->outFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        return {size.ws_col, size.ws_row};
    return {};
}

const char* TerminalSession::drawing() const {
    return "ANSI sequences";
}

void TerminalSession::draw(const std::vector<ScreenRow>& rows) {
    (void)writeAllTo(native_->outFd, ansiFrame(rows));  // one frame, one writer: rows never mix
}

TerminalInput TerminalSession::wait(Wake& wake, int timeoutMs) {
    TerminalInput input;
    pollfd fds[2] = {{native_->inFd, POLLIN, 0}, {static_cast<int>(wake.waitable()), POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) < 0) {
        input.closed = errno != EINTR;
        return input;
    }
    if (fds[1].revents & POLLIN) wake.drain();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[64];
        const ssize_t got = ::read(native_->inFd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            input.closed = true;
        } else if (got > 0) {
            input.keys = native_->decoder.feed({buffer, static_cast<std::size_t>(got)});
        }
    }
    return input;
}

SignalWatch::SignalWatch(Wake& wake, bool watchResize)
    : watchResize_(watchResize), saved_(std::make_unique<Saved>()) {
    endingSignalSeen.store(0);
    resizeSeen.store(false);
    signalWakeFd.store(static_cast<int>(wake.raisable()));
    struct sigaction action {};
    action.sa_handler = onWatchedSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kWatchedCount; ++i) {
        if (kWatchedSignals[i] == SIGWINCH && !watchResize_) continue;
        ::sigaction(kWatchedSignals[i], &action, &saved_->actions[i]);
    }
}

SignalWatch::~SignalWatch() {
    for (std::size_t i = 0; i < kWatchedCount; ++i) {
        if (kWatchedSignals[i] == SIGWINCH && !watchResize_) continue;
        ::sigaction(kWatchedSignals[i], &saved_->actions[i], nullptr);
    }
    signalWakeFd.store(-1);
}

int SignalWatch::endingSignal() {
    return endingSignalSeen.load();
}

bool SignalWatch::takeResize() {
    return resizeSeen.exchange(false);
}

}  // namespace console_ui
