// An InterfaceHandler that records what the transfer code reports to the UI, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/ui_bridge/interface_handler.h"

namespace fixtures {

// One call to the UI. `text` holds log lines and status words (wide ones as UTF-8).
struct UiEvent {
    enum Kind { log, itemProgress, totalProgress, rate, other } kind;
    std::string text;
    std::int64_t done = 0;
    std::int64_t total = 0;
};

class EventLog {
public:
    void add(UiEvent event);
    std::vector<UiEvent> events() const;
    std::vector<std::string> logLines() const;
    // Waits until `done` holds for the events so far; false after `limit`.
    bool waitFor(const std::function<bool(const std::vector<UiEvent>&)>& done,
                 std::chrono::milliseconds limit);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<UiEvent> events_;
};

// The handler owns the fake UI object it forwards to, so the object lives as long as the
// handler. The fake records every UI call, which is what keeps the record complete when
// the handler is copied as a plain InterfaceHandler (the torrent engine keeps a copy):
// every copy forwards to the same object.
class RecordingHandler : public InterfaceHandler {
public:
    RecordingHandler() : RecordingHandler(std::make_shared<EventLog>()) {}
    EventLog& log() { return *log_; }

private:
    class FakeUi;
    explicit RecordingHandler(std::shared_ptr<EventLog> log);
    RecordingHandler(std::shared_ptr<EventLog> log, std::shared_ptr<launcherUIInterface> ui)
        : InterfaceHandler(ui), log_(std::move(log)), ui_(std::move(ui)) {}

    std::shared_ptr<EventLog> log_;
    std::shared_ptr<launcherUIInterface> ui_;
};

}  // namespace fixtures
