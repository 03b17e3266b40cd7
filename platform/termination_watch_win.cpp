#include <windows.h>

#include <atomic>
#include <utility>

#include "platform/termination_watch.h"

namespace platform {
namespace {

std::atomic<std::function<void(int)>*> requestHandler{nullptr};

int signalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return 2;
        case CTRL_BREAK_EVENT:
            return 15;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return 1;
        default:
            return 0;
    }
}

// Runs on a thread the system starts for the event; the handler ends the process, and
// the system would end it as soon as this returns from a close event.
BOOL WINAPI onConsoleEvent(DWORD event) {
    const int signal = signalOf(event);
    auto* handler = requestHandler.load();
    if (signal == 0 || handler == nullptr) return FALSE;
    (*handler)(signal);
    return TRUE;
}

}  // namespace

struct TerminationWatch::State {
    std::function<void(int)> onRequest;
    bool installed = false;
};

TerminationWatch::TerminationWatch(std::function<void(int)> onRequest)
    : state_(std::make_unique<State>()) {
    state_->onRequest = std::move(onRequest);
    requestHandler.store(&state_->onRequest);
    state_->installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

TerminationWatch::~TerminationWatch() {
    if (state_->installed) SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    requestHandler.store(nullptr);
}

}  // namespace platform
