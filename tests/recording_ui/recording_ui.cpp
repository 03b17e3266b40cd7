// A UI library for tests: built against the contract header alone, loaded by the real
// launcher binary as libUI.so, it appends one line per call to a log file and answers
// as its environment tells it. Nothing here draws anything.
//
//   RECORDING_UI_LOG=path       file the calls are appended to (required to record)
//   RECORDING_UI_NULL=1         getObj returns null
//   RECORDING_UI_READY=0        isReady answers false (default true)
//   RECORDING_UI_CHECKSTATE0=n  answer to checkState(0) (default 0)
//   RECORDING_UI_CHECKSTATE1=n  answer to checkState(1) (default 0)
//   RECORDING_UI_MESSAGE0=n     answer to showMessage(0) (default 0, decline)
//   RECORDING_UI_RUN=n          value run() returns (default 0)
//   RECORDING_UI_ACTIONS=list   comma-separated actions run() performs first:
//                               "start" (onStartGame), "check" (onFileCheck),
//                               "wait" (a status starting with RECORDING_UI_WAIT_STATUS
//                               that arrives after the previous action began)
//   RECORDING_UI_WAIT_STATUS=s  run() first waits for a status starting with s ...
//   RECORDING_UI_WAIT_MS=n      ... for at most n ms (default 30000)
//   RECORDING_UI_SLOW_EXTRACT_MS=n  every extraction progress report (item progress
//                               of 100000) takes n ms more, which widens the window
//                               in which a test stops or kills the launcher mid-extraction
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "contracts/launcher_ui_interface.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

int envInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

std::string envText(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void appendUtf8(std::string& out, char32_t c) {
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

// Wide text (UTF-32 on Linux, UTF-16 on Windows) as UTF-8 for the log; what is no
// character becomes "?". This library, like any UI library, links no launcher module.
std::string utf8(const std::wstring& wide) {
    std::string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        auto c = static_cast<char32_t>(static_cast<std::uint32_t>(wide[i]));
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
            const auto low = static_cast<char32_t>(static_cast<std::uint16_t>(wide[i + 1]));
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = '?';
        appendUtf8(out, c);
    }
    return out;
}

// The platform's own text in and out, whatever the process's ANSI code page: the log's
// path from the environment, and the launcher's narrow lines (in that code page) as
// UTF-8. Null when RECORDING_UI_LOG is not set or the file cannot be opened.
#ifdef _WIN32
FILE* openLog() {
    const wchar_t* path = _wgetenv(L"RECORDING_UI_LOG");
    return path && *path ? _wfopen(path, L"a") : nullptr;
}

std::string fromAnsi(const std::string& line) {
    const int size = static_cast<int>(line.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, line.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) MultiByteToWideChar(CP_ACP, 0, line.data(), size, wide.data(), units);
    return utf8(wide);
}
#else
FILE* openLog() {
    const std::string path = envText("RECORDING_UI_LOG");
    return path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

std::string fromAnsi(const std::string& line) {
    return line;
}
#endif

class RecordingUi final : public launcherUIInterface {
public:
    RecordingUi() { record("getObj"); }
    ~RecordingUi() override { record("destroyed"); }

    bool isReady() override {
        const bool ready = envInt("RECORDING_UI_READY", 1) != 0;
        if (!readyLogged_) record(std::string("isReady ") + (ready ? "1" : "0"));
        readyLogged_ = ready;  // log the first true once, not every 100 ms poll
        return ready;
    }
    void initialize(int argc, char** argv, const UICallbacks* callbacks) override {
        std::ostringstream line;
        line << "initialize argc=" << argc;
        for (int i = 0; i < argc; ++i) line << " [" << argv[i] << "]";
        callbacks_ = callbacks;
        record(line.str());
    }
    int run() override {
        record("run");
        waitForStatus();
        std::istringstream actions(envText("RECORDING_UI_ACTIONS"));
        std::uint64_t mark = statusCount();
        for (std::string action; std::getline(actions, action, ',');) {
            record("action " + action);
            if (action == "wait") {
                waitForStatus(mark);
                continue;
            }
            mark = statusCount();
            if (action == "start" && callbacks_ && callbacks_->onStartGame)
                callbacks_->onStartGame();
            if (action == "check" && callbacks_ && callbacks_->onFileCheck)
                callbacks_->onFileCheck();
        }
        const int result = envInt("RECORDING_UI_RUN", 0);
        record("run returns " + std::to_string(result));
        return result;
    }
    void writeLogW(const std::wstring& line) override { record("writeLogW " + utf8(line)); }
    void writeLog(const std::string& line) override { record("writeLog " + fromAnsi(line)); }
    int checkState(int code) override {
        const int answer =
            envInt(code == 0 ? "RECORDING_UI_CHECKSTATE0" : "RECORDING_UI_CHECKSTATE1", 0);
        record("checkState " + std::to_string(code) + " -> " + std::to_string(answer));
        return answer;
    }
    int showMessage(int message) override {
        const int answer = message == 0 ? envInt("RECORDING_UI_MESSAGE0", 0) : 0;
        record("showMessage " + std::to_string(message) + " -> " + std::to_string(answer));
        return answer;
    }
    void setItemProgress(std::int64_t done, std::int64_t total) override {
        record("setItemProgress " + std::to_string(done) + " " + std::to_string(total));
        constexpr std::int64_t kExtractScale = 100000;
        if (total == kExtractScale) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(envInt("RECORDING_UI_SLOW_EXTRACT_MS", 0)));
        }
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
        {
            std::lock_guard lock(statusMutex_);
            lastStatus_ = utf8(status);
            ++statusCount_;
        }
        statusChanged_.notify_all();
    }
    void setActionsEnabled(int enabled) override {
        record("setActionsEnabled " + std::to_string(enabled));
    }

private:
    std::uint64_t statusCount() {
        std::lock_guard lock(statusMutex_);
        return statusCount_;
    }

    // Waits for the wanted status among those after the first `after` ones.
    void waitForStatus(std::uint64_t after = 0) {
        const std::string wanted = envText("RECORDING_UI_WAIT_STATUS");
        if (wanted.empty()) return;
        std::unique_lock lock(statusMutex_);
        const bool seen = statusChanged_.wait_for(
            lock, std::chrono::milliseconds(envInt("RECORDING_UI_WAIT_MS", 30000)),
            [&] { return statusCount_ > after && lastStatus_.rfind(wanted, 0) == 0; });
        lock.unlock();
        record(seen ? "waited for " + wanted : "gave up waiting for " + wanted);
    }

    static void record(const std::string& line) {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        if (FILE* log = openLog()) {
            std::fprintf(log, "%s\n", line.c_str());
            std::fclose(log);
        }
    }

    const UICallbacks* callbacks_ = nullptr;
    bool readyLogged_ = false;
    std::mutex statusMutex_;
    std::condition_variable statusChanged_;
    std::string lastStatus_;
    std::uint64_t statusCount_ = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) launcherUIInterface* getObj() {
    if (envInt("RECORDING_UI_NULL", 0) != 0) return nullptr;
    return new RecordingUi;
}
