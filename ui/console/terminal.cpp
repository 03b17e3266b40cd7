#include "ui/console/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string_view>

#include "ui/console/ui_state.h"

namespace console_ui {
namespace {

constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J";
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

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

bool isTerminal(int fd) {
    return ::isatty(fd) == 1;
}

TerminalSize terminalSize(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        return {size.ws_col, size.ws_row};
    }
    return {};
}

TerminalSession::TerminalSession(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {
    saved_ = std::make_unique<termios>();
    if (::tcgetattr(inFd_, saved_.get()) == 0) {
        termios raw = *saved_;
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        restoreModes_ = ::tcsetattr(inFd_, TCSADRAIN, &raw) == 0;
    }
    (void)writeAllTo(outFd_, kEnterScreen);  // a closed terminal hears nothing
}

TerminalSession::~TerminalSession() {
    (void)writeAllTo(outFd_, kLeaveScreen);
    if (restoreModes_) ::tcsetattr(inFd_, TCSADRAIN, saved_.get());
}

SignalWatch::SignalWatch(int wakeFd, bool watchResize) : watchResize_(watchResize) {
    endingSignalSeen.store(0);
    resizeSeen.store(false);
    signalWakeFd.store(wakeFd);
    saved_ = std::make_unique<struct sigaction[]>(kWatchedCount);
    struct sigaction action {};
    action.sa_handler = onWatchedSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kWatchedCount; ++i) {
        if (kWatchedSignals[i] == SIGWINCH && !watchResize_) continue;
        ::sigaction(kWatchedSignals[i], &action, &saved_[i]);
    }
}

SignalWatch::~SignalWatch() {
    for (std::size_t i = 0; i < kWatchedCount; ++i) {
        if (kWatchedSignals[i] == SIGWINCH && !watchResize_) continue;
        ::sigaction(kWatchedSignals[i], &saved_[i], nullptr);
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
