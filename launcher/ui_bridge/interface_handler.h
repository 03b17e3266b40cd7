// How the launcher talks to the UI object without owning it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "contracts/launcher_ui_interface.h"

namespace ui_bridge {

// A weak reference to the UI object with one forwarding operation per UI call. Each
// call takes a temporary strong reference for its duration, so the UI object cannot
// be deleted under a caller on another thread; once the object is gone, calls forward
// nothing and give their "gone" value (0, false or nothing). Copies are cheap and
// independent; any thread may use its own copy, or share one, at any time.
class InterfaceHandler {
public:
    InterfaceHandler() = default;
    explicit InterfaceHandler(std::weak_ptr<launcherUIInterface> ui) : ui_(std::move(ui)) {}
    virtual ~InterfaceHandler() = default;
    InterfaceHandler(const InterfaceHandler&) = default;
    InterfaceHandler& operator=(const InterfaceHandler&) = default;
    InterfaceHandler(InterfaceHandler&&) = default;
    InterfaceHandler& operator=(InterfaceHandler&&) = default;

    virtual int showMessage(int message);  // 0 when gone
    virtual void setItemProgress(std::int64_t done, std::int64_t total);
    virtual void setTotalProgress(std::int64_t done, std::int64_t total);
    virtual void setProgressText(const std::wstring& text);
    virtual void setDownloadRate(int bytesPerSecond);
    virtual void setStatus(const std::wstring& status);
    virtual void setActionsEnabled(int enabled);

    bool isReady();  // false when gone
    void initialize(int argc, char** argv, const UICallbacks* callbacks);
    int run();  // 0 when gone
    void writeLogW(const std::wstring& line);
    void writeLog(const std::string& line);
    int checkState(int code);  // 0 when gone

    // True while the UI object lives.
    bool alive() const { return !ui_.expired(); }

private:
    // Calls `call` on the live UI object, or returns `gone` without calling.
    template <typename Result, typename Call>
    Result forward(Result gone, Call call) {
        if (const auto ui = ui_.lock()) return call(*ui);
        return gone;
    }
    template <typename Call>
    void forward(Call call) {
        if (const auto ui = ui_.lock()) call(*ui);
    }

    std::weak_ptr<launcherUIInterface> ui_;
};

}  // namespace ui_bridge
