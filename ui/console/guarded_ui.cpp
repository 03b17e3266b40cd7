#include "ui/console/guarded_ui.h"

#include <cstdlib>

namespace console_ui {
namespace {

template <typename Operation>
auto orAbort(Operation operation) noexcept -> decltype(operation()) {
    try {
        return operation();
    } catch (...) {
        std::abort();
    }
}

template <typename Operation>
int orAnswer(int failed, Operation operation) noexcept {
    try {
        return operation();
    } catch (...) {
        return failed;
    }
}

}  // namespace

bool GuardedUi::isReady() {
    return orAbort([&] { return ui_->isReady(); });
}

void GuardedUi::initialize(int argc, char** argv, const UICallbacks* callbacks) {
    orAbort([&] { ui_->initialize(argc, argv, callbacks); });
}

int GuardedUi::run() {
    return orAbort([&] { return ui_->run(); });
}

void GuardedUi::writeLogW(const std::wstring& line) {
    orAbort([&] { ui_->writeLogW(line); });
}

void GuardedUi::writeLog(const std::string& line) {
    orAbort([&] { ui_->writeLog(line); });
}

int GuardedUi::checkState(int code) {
    return orAnswer(kCheckStateFailed, [&] { return ui_->checkState(code); });
}

int GuardedUi::showMessage(int message) {
    return orAnswer(kShowMessageFailed, [&] { return ui_->showMessage(message); });
}

void GuardedUi::setItemProgress(std::int64_t done, std::int64_t total) {
    orAbort([&] { ui_->setItemProgress(done, total); });
}

void GuardedUi::setTotalProgress(std::int64_t done, std::int64_t total) {
    orAbort([&] { ui_->setTotalProgress(done, total); });
}

void GuardedUi::setProgressText(const std::wstring& text) {
    orAbort([&] { ui_->setProgressText(text); });
}

void GuardedUi::setDownloadRate(int bytesPerSecond) {
    orAbort([&] { ui_->setDownloadRate(bytesPerSecond); });
}

void GuardedUi::setStatus(const std::wstring& status) {
    orAbort([&] { ui_->setStatus(status); });
}

void GuardedUi::setActionsEnabled(int enabled) {
    orAbort([&] { ui_->setActionsEnabled(enabled); });
}

}  // namespace console_ui
