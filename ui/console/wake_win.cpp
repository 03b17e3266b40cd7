#include <windows.h>

#include "ui/console/wake.h"

namespace console_ui {

// A manual-reset event: raised until drained, however often it was raised.
Wake::Wake() {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event != nullptr) waitable_ = raisable_ = reinterpret_cast<std::intptr_t>(event);
}

Wake::~Wake() {
    if (waitable_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(waitable_));
}

void Wake::raise() {
    if (raisable_ != -1) ::SetEvent(reinterpret_cast<HANDLE>(raisable_));
}

void Wake::drain() {
    if (waitable_ != -1) ::ResetEvent(reinterpret_cast<HANDLE>(waitable_));
}

}  // namespace console_ui
