#include <windows.h>

#include <atomic>
#include <thread>
#include <utility>

#include "platform/end_request_win.h"
#include "platform/termination_watch.h"

namespace platform {
namespace {

constexpr int kSignalHangUp = 1;
constexpr int kSignalInterrupt = 2;
constexpr int kSignalTerminate = 15;

std::atomic<std::function<void(int)>*> requestHandler{nullptr};

int signalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return kSignalInterrupt;
        case CTRL_BREAK_EVENT:
            return kSignalTerminate;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return kSignalHangUp;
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
    HANDLE endRequest = nullptr;  // set by another launcher: "end, please"
    HANDLE stop = nullptr;        // set by the destructor
    std::thread thread;
};

TerminationWatch::TerminationWatch(std::function<void(int)> onRequest)
    : state_(std::make_unique<State>()) {
    state_->onRequest = std::move(onRequest);
    requestHandler.store(&state_->onRequest);
    state_->installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    state_->endRequest =
        CreateEventW(nullptr, TRUE, FALSE, endRequestEventName(GetCurrentProcessId()).c_str());
    state_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!state_->endRequest || !state_->stop) return;
    state_->thread = std::thread([state = state_.get()] {
        const HANDLE events[] = {state->stop, state->endRequest};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            state->onRequest(kSignalTerminate);
        }
    });
}

TerminationWatch::~TerminationWatch() {
    if (state_->installed) SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    requestHandler.store(nullptr);
    if (state_->stop) SetEvent(state_->stop);
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->stop) CloseHandle(state_->stop);
    if (state_->endRequest) CloseHandle(state_->endRequest);
}

}  // namespace platform
