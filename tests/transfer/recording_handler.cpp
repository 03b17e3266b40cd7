/*
 * Records calls made on the launcher's user interface as events a test can inspect. FakeUi turns
 * the output calls into entries of a shared EventLog, whose mutex lets one thread append while
 * another reads or waits.
 */
#include "tests/transfer/recording_handler.h"

#include "launcher/common/strings.h"

namespace fixtures {

void EventLog::add(UiEvent event) {
    {
        // The lock ends before the notify, so a woken waiter need not block on it again.
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    changed_.notify_all();
}

std::vector<UiEvent> EventLog::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Works on the copy from events(), so the mutex is not held while filtering.
std::vector<std::string> EventLog::logLines() const {
    std::vector<std::string> lines;
    for (const auto& event : events()) {
        if (event.kind == UiEvent::log) lines.push_back(event.text);
    }
    return lines;
}

// Events already recorded count, since `done` is tested before sleeping. It runs with the mutex
// held, so it must use only its argument and not call events() or logLines().
bool EventLog::waitFor(const std::function<bool(const std::vector<UiEvent>&)>& done,
                       std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(events_); });
}

class RecordingHandler::FakeUi final : public launcherUIInterface {
public:
    explicit FakeUi(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    bool isReady() override { return true; }
    void initialize(int, char**, const UICallbacks*) override {}
    int run() override { return 0; }
    void writeLogW(const std::wstring& line) override {
        log_->add({UiEvent::log, common::toNarrow(line)});
    }
    void writeLog(const std::string& line) override { log_->add({UiEvent::log, line}); }
    int checkState(int) override { return 0; }
    int showMessage(int) override { return 0; }
    void setItemProgress(std::int64_t done, std::int64_t total) override {
        log_->add({UiEvent::itemProgress, {}, done, total});
    }
    void setTotalProgress(std::int64_t done, std::int64_t total) override {
        log_->add({UiEvent::totalProgress, {}, done, total});
    }
    void setProgressText(const std::wstring& text) override {
        log_->add({UiEvent::other, common::toNarrow(text)});
    }
    // The rate travels in the slot that progress events use for `done`.
    void setDownloadRate(int rate) override { log_->add({UiEvent::rate, {}, rate, 0}); }
    void setStatus(const std::wstring& status) override {
        log_->add({UiEvent::other, common::toNarrow(status)});
    }
    void setActionsEnabled(int) override {}

private:
    std::shared_ptr<EventLog> log_;
};

// `log` is copied twice, not moved: argument evaluation order is unspecified, so a move could
// leave FakeUi a null log.
RecordingHandler::RecordingHandler(std::shared_ptr<EventLog> log)
    : RecordingHandler(log, std::make_shared<FakeUi>(log)) {}

}  // namespace fixtures
