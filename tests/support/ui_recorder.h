// The one UI call recorder of the tests: a UI object that keeps every call it is given,
// in order, and answers as the test sets it, and a handler that owns one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/ui_bridge/interface_handler.h"

// One call to the UI object. `text` holds log lines, status words and progress texts
// (wide ones as UTF-8); `done` and `total` hold progress, and `done` the one number of
// the other calls (argc, code, message, rate, enabled).
struct UiCall {
    enum Kind {
        isReady,
        initialize,
        run,
        log,      // writeLog
        wideLog,  // writeLogW
        checkState,
        showMessage,
        itemProgress,
        totalProgress,
        progressText,
        rate,
        status,
        actions,
    } kind;
    std::string text;
    std::int64_t done = 0;
    std::int64_t total = 0;

    // The call as one line: "log TEXT" (either writeLog), "item 5/10", "total 5/10",
    // "text TEXT", "status TEXT", "rate N", "actions N", "initialize ARGC",
    // "checkState CODE", "showMessage MESSAGE", "isReady", "run".
    std::string line() const;
};

// The calls so far; any thread may add or read. It outlives the UI object that fills it
// (both hold it), so a test can still read it, and see that the object is gone, after
// the last reference to the object let go.
class UiCallLog {
public:
    void add(UiCall call);
    void clear();
    std::vector<UiCall> calls() const;
    // Each call as its line, only the calls of `kinds` when any are given.
    std::vector<std::string> lines(std::initializer_list<UiCall::Kind> kinds = {}) const;
    // The text of every log line, narrow or wide.
    std::vector<std::string> logLines() const;
    // Waits until `done` holds for the calls so far; false after `limit`.
    bool waitFor(const std::function<bool(const std::vector<UiCall>&)>& done,
                 std::chrono::milliseconds limit);

    // Runs on the recording thread after each call is added, outside the log's lock.
    std::function<void(const UiCall&)> onCall;
    std::atomic<bool> uiDestroyed{false};

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<UiCall> calls_;
};

// What the recording UI object answers. The defaults: ready, every number 0.
struct UiAnswers {
    bool ready = true;
    int run = 0;
    std::function<int(int code)> checkState;
    std::function<int(int message)> showMessage;
};

class RecordingUi final : public launcherUIInterface {
public:
    explicit RecordingUi(std::shared_ptr<UiCallLog> log = std::make_shared<UiCallLog>())
        : log_(std::move(log)) {}
    ~RecordingUi() override { log_->uiDestroyed = true; }

    UiCallLog& log() { return *log_; }
    UiAnswers answers;  // set before the object is shared with other threads

    bool isReady() override;
    void initialize(int argc, char** argv, const UICallbacks* callbacks) override;
    int run() override;
    void writeLogW(const std::wstring& line) override;
    void writeLog(const std::string& line) override;
    int checkState(int code) override;
    int showMessage(int message) override;
    void setItemProgress(std::int64_t done, std::int64_t total) override;
    void setTotalProgress(std::int64_t done, std::int64_t total) override;
    void setProgressText(const std::wstring& text) override;
    void setDownloadRate(int bytesPerSecond) override;
    void setStatus(const std::wstring& status) override;
    void setActionsEnabled(int enabled) override;

private:
    std::shared_ptr<UiCallLog> log_;
};

// A real handler that owns the recording UI object it forwards to, so the object lives as
// long as the handler. Copies made as plain InterfaceHandler (the torrent engine keeps
// one) forward to the same object, so the record stays complete.
class RecordingHandler : public ui_bridge::InterfaceHandler {
public:
    RecordingHandler() : RecordingHandler(std::make_shared<RecordingUi>()) {}
    UiCallLog& log() { return ui_->log(); }
    RecordingUi& ui() { return *ui_; }

private:
    explicit RecordingHandler(std::shared_ptr<RecordingUi> ui)
        : ui_bridge::InterfaceHandler(ui), ui_(std::move(ui)) {}
    std::shared_ptr<RecordingUi> ui_;
};
