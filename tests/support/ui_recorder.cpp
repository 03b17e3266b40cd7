/*
 * Turns each call on the recording UI object into a UiCall, keeps it in a log that threads share,
 * and gives the calls back as values or text. The UI methods record first and work out their
 * answer afterwards, so a waiting test sees a call even while its answer is pending. Readers work
 * on a copy made under the lock, except for waitFor, whose predicate gets the list itself.
 */
#include "tests/support/ui_recorder.h"

#include <algorithm>

#include "launcher/common/strings.h"

std::string UiCall::line() const {
    const auto pair = [this] { return std::to_string(done) + "/" + std::to_string(total); };
    switch (kind) {
        case isReady:
            return "isReady";
        case initialize:
            return "initialize " + std::to_string(done);
        case run:
            return "run";
        case log:
        case wideLog:
            return "log " + text;
        case checkState:
            return "checkState " + std::to_string(done);
        case showMessage:
            return "showMessage " + std::to_string(done);
        case itemProgress:
            return "item " + pair();
        case totalProgress:
            return "total " + pair();
        case progressText:
            return "text " + text;
        case rate:
            return "rate " + std::to_string(done);
        case status:
            return "status " + text;
        case actions:
            return "actions " + std::to_string(done);
    }
    // Reached only by a value outside the enumeration, as the switch covers each kind.
    return "?";
}

void UiCallLog::add(UiCall call) {
    {
        std::lock_guard lock(mutex_);
        // Copied rather than moved, because onCall still needs the call below.
        calls_.push_back(call);
    }
    changed_.notify_all();
    // With the lock released, the callback may read the log itself without a deadlock. The member
    // is read unlocked, so it has to be set before other threads record.
    if (onCall) onCall(call);
}

void UiCallLog::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::vector<UiCall> UiCallLog::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> UiCallLog::lines(std::initializer_list<UiCall::Kind> kinds) const {
    std::vector<std::string> lines;
    for (const auto& call : calls()) {
        if (kinds.size() == 0 || std::find(kinds.begin(), kinds.end(), call.kind) != kinds.end())
            lines.push_back(call.line());
    }
    return lines;
}

std::vector<std::string> UiCallLog::logLines() const {
    std::vector<std::string> lines;
    for (const auto& call : calls()) {
        if (call.kind == UiCall::log || call.kind == UiCall::wideLog) lines.push_back(call.text);
    }
    return lines;
}

bool UiCallLog::waitFor(const std::function<bool(const std::vector<UiCall>&)>& done,
                        std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate runs with mutex_ held and must use only the vector it is given; calling
    // calls() or lines() from it would deadlock. It is tested once before any waiting, so calls
    // recorded earlier count too.
    return changed_.wait_for(lock, limit, [&] { return done(calls_); });
}

bool RecordingUi::isReady() {
    log_->add({UiCall::isReady, {}});
    return answers.ready;
}

void RecordingUi::initialize(int argc, char**, const UICallbacks*) {
    log_->add({UiCall::initialize, {}, argc});
}

int RecordingUi::run() {
    log_->add({UiCall::run, {}});
    return answers.run;
}

void RecordingUi::writeLogW(const std::wstring& line) {
    log_->add({UiCall::wideLog, common::toNarrow(line)});
}

void RecordingUi::writeLog(const std::string& line) {
    log_->add({UiCall::log, line});
}

int RecordingUi::checkState(int code) {
    log_->add({UiCall::checkState, {}, code});
    // Calling an empty std::function would throw, so an unset answer becomes 0.
    return answers.checkState ? answers.checkState(code) : 0;
}

int RecordingUi::showMessage(int message) {
    log_->add({UiCall::showMessage, {}, message});
    return answers.showMessage ? answers.showMessage(message) : 0;
}

void RecordingUi::setItemProgress(std::int64_t done, std::int64_t total) {
    log_->add({UiCall::itemProgress, {}, done, total});
}

void RecordingUi::setTotalProgress(std::int64_t done, std::int64_t total) {
    log_->add({UiCall::totalProgress, {}, done, total});
}

void RecordingUi::setProgressText(const std::wstring& text) {
    log_->add({UiCall::progressText, common::toNarrow(text)});
}

void RecordingUi::setDownloadRate(int bytesPerSecond) {
    log_->add({UiCall::rate, {}, bytesPerSecond});
}

void RecordingUi::setStatus(const std::wstring& status) {
    log_->add({UiCall::status, common::toNarrow(status)});
}

void RecordingUi::setActionsEnabled(int enabled) {
    log_->add({UiCall::actions, {}, enabled});
}
