// A UI library as a third party writes it from the description of the UI contract alone:
// it includes nothing of the launcher, declares the interface class, the callback record
// and the export itself, and takes its callbacks as boost::function. Loaded by the real
// launcher as libUI.so (UI.dll), it drives a whole run the way a player would: it waits
// for the update to end, then checks the files, then starts the game, and returns.
//
// It appends one line per call to a log, named as the operation the call reached, and
// answers as its environment says:
//   KIT_UI_LOG=path          file the lines are appended to (nothing is written without it)
//   KIT_UI_READY=0           isReady answers false (default true)
//   KIT_UI_CHECKSTATE0=n     answer to checkState(0), before an update (default 0)
//   KIT_UI_CHECKSTATE1=n     answer to checkState(1), at start-up (default 0)
//   KIT_UI_MESSAGE0=n        answer to showMessage(0), another updater runs (default 0)
//   KIT_UI_FILE_CHECK=1      after a completed update, check the files and wait for the end
//   KIT_UI_START_GAME=1      then start the game
//   KIT_UI_RUN=n             what run() returns (default 0)
//   KIT_UI_WAIT_MS=n         the longest each wait lasts (default 60000)
#include <boost/function.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The two user actions, in their order.
struct UICallbacks {
    boost::function<void()> onFileCheck;
    boost::function<void()> onStartGame;
};

// The UI object's operations in slot order; the destructor is slot 0.
class launcherUIInterface {
public:
    virtual ~launcherUIInterface() {}
    virtual bool isReady() = 0;
    virtual void initialize(int argc, char** argv, const UICallbacks* callbacks) = 0;
    virtual int run() = 0;
    virtual void writeLogW(const std::wstring& line) = 0;
    virtual void writeLog(const std::string& line) = 0;
    virtual int checkState(int code) = 0;
    virtual int showMessage(int message) = 0;
    virtual void setItemProgress(std::int64_t done, std::int64_t total) = 0;
    virtual void setTotalProgress(std::int64_t done, std::int64_t total) = 0;
    virtual void setProgressText(const std::wstring& text) = 0;
    virtual void setDownloadRate(int bytesPerSecond) = 0;
    virtual void setStatus(const std::wstring& status) = 0;
    virtual void setActionsEnabled(int enabled) = 0;
};

namespace {

int envInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// Wide text (UTF-32 here, UTF-16 on Windows) as UTF-8; what is no character becomes "?".
std::string utf8(const std::wstring& wide) {
    std::string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        auto c = static_cast<std::uint32_t>(wide[i]);
        if (sizeof(wchar_t) == 2) c &= 0xFFFF;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
            const auto low = static_cast<std::uint32_t>(wide[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = '?';
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void record(const std::string& line) {
    static std::mutex mutex;
    const char* path = std::getenv("KIT_UI_LOG");
    if (!path || !*path) return;
    const std::lock_guard lock(mutex);
    if (FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool isEnd(const std::string& event) {
    return startsWith(event, "status UPDATE_COMPLETE.") ||
           startsWith(event, "status UPDATE_ERROR.");
}

// The update's end: its last status word, or the message that it was refused.
bool isUpdateEnd(const std::string& event) {
    return isEnd(event) || event == "message 1";
}

class KitUi final : public launcherUIInterface {
public:
    KitUi() { record("getObj"); }
    ~KitUi() override { record("destroyed"); }

    bool isReady() override {
        const bool ready = envInt("KIT_UI_READY", 1) != 0;
        const std::lock_guard lock(mutex_);
        if (!readyLogged_) record(std::string("isReady ") + (ready ? "1" : "0"));
        readyLogged_ = ready;  // the first true once, not every poll
        return ready;
    }
    void initialize(int argc, char**, const UICallbacks* callbacks) override {
        callbacks_ = callbacks;
        record("initialize " + std::to_string(argc));
    }
    int run() override {
        record("run");
        // The update ends with its status word; the actions are enabled just before.
        std::size_t mark = 0;
        const bool ended = waitFor(mark, {isUpdateEnd});
        const bool complete = ended && lastEnd_ == "status UPDATE_COMPLETE.";
        record(!ended     ? "kit: the update did not end"
               : complete ? "kit: update ended, " + lastEnd_
                          : "kit: update failed");
        if (complete && envInt("KIT_UI_FILE_CHECK", 0) != 0) {
            mark = events();
            call("onFileCheck", callbacks_ ? &callbacks_->onFileCheck : nullptr);
            const bool checked =
                waitFor(mark, {[](const std::string& e) { return e == "status FILE_CHECK_START."; },
                               isEnd, [](const std::string& e) { return e == "actions 1"; }});
            record(checked ? "kit: file check ended, " + lastEnd_
                           : "kit: the file check did not end");
        }
        if (complete && envInt("KIT_UI_START_GAME", 0) != 0) {
            call("onStartGame", callbacks_ ? &callbacks_->onStartGame : nullptr);
        }
        const int result = envInt("KIT_UI_RUN", 0);
        record("run returns " + std::to_string(result));
        return result;
    }
    void writeLogW(const std::wstring& line) override { record("writeLogW " + utf8(line)); }
    void writeLog(const std::string& line) override { record("writeLog " + line); }
    int checkState(int code) override {
        const int answer = envInt(code == 0 ? "KIT_UI_CHECKSTATE0" : "KIT_UI_CHECKSTATE1", 0);
        record("checkState " + std::to_string(code) + " " + std::to_string(answer));
        return answer;
    }
    int showMessage(int message) override {
        const int answer = message == 0 ? envInt("KIT_UI_MESSAGE0", 0) : 0;  // 1: ignored
        record("showMessage " + std::to_string(message) + " " + std::to_string(answer));
        add("message " + std::to_string(message));
        return answer;
    }
    void setItemProgress(std::int64_t done, std::int64_t total) override {
        record("setItemProgress " + std::to_string(done) + " " + std::to_string(total));
    }
    void setTotalProgress(std::int64_t done, std::int64_t total) override {
        record("setTotalProgress " + std::to_string(done) + " " + std::to_string(total));
    }
    void setProgressText(const std::wstring& text) override {
        record("setProgressText " + utf8(text));
    }
    void setDownloadRate(int rate) override { record("setDownloadRate " + std::to_string(rate)); }
    void setStatus(const std::wstring& status) override {
        record("setStatus " + utf8(status));
        add("status " + utf8(status));
    }
    void setActionsEnabled(int enabled) override {
        record("setActionsEnabled " + std::to_string(enabled));
        add("actions " + std::to_string(enabled));
    }

private:
    using Step = std::function<bool(const std::string&)>;

    void add(const std::string& event) {
        {
            const std::lock_guard lock(mutex_);
            events_.push_back(event);
            if (isEnd(event)) lastEnd_ = event;
        }
        changed_.notify_all();
    }

    std::size_t events() {
        const std::lock_guard lock(mutex_);
        return events_.size();
    }

    // Waits until the events after `from` hold `steps` in that order, each after the one
    // before; false when the time ran out first.
    bool waitFor(std::size_t from, const std::vector<Step>& steps) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(envInt("KIT_UI_WAIT_MS", 60000)),
                                 [&] {
                                     std::size_t step = 0;
                                     for (std::size_t i = from; i < events_.size(); ++i) {
                                         if (step < steps.size() && steps[step](events_[i])) {
                                             ++step;
                                         }
                                     }
                                     return step == steps.size();
                                 });
    }

    static void call(const char* name, const boost::function<void()>* action) {
        if (!action || action->empty()) {
            record(std::string("kit: ") + name + " is not available");
            return;
        }
        record(std::string("kit: calls ") + name);
        (*action)();
    }

    const UICallbacks* callbacks_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::string lastEnd_;
    bool readyLogged_ = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) launcherUIInterface* getObj() {
    return new KitUi;
}
