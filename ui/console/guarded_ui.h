// The UI object as the library hands it to the launcher: every operation keeps what it
// throws inside the library. On Windows the launcher and each library carry C++
// run-times of their own, so an exception cannot unwind into the launcher at all; on
// every system the launcher's threads must never meet one.
//
// An operation whose result the contract lets say "no" answers so: checkState blocks,
// showMessage gives no affirmative answer. The others have no result that could tell the
// launcher (isReady's false only means "not yet": the launcher would wait for good), so
// the process ends by abort(), which the launcher's crash handler reports.
#pragma once

#include <memory>

#include "contracts/launcher_ui_interface.h"

namespace console_ui {

class GuardedUi final : public launcherUIInterface {
public:
    explicit GuardedUi(std::unique_ptr<launcherUIInterface> ui) : ui_(std::move(ui)) {}

    // The face inside: the console or a window.
    launcherUIInterface* inner() const { return ui_.get(); }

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

    // The answers given when the operation threw.
    static constexpr int kCheckStateFailed = 1;   // blocks, as any non-zero answer does
    static constexpr int kShowMessageFailed = 0;  // not ui_contract::kAnswerYes

private:
    std::unique_ptr<launcherUIInterface> ui_;
};

}  // namespace console_ui
