// A UI object for unit tests that answers every call with nothing: never ready, every
// question 0. A test overrides just the calls it watches.
#pragma once

#include "contracts/launcher_ui_interface.h"

class SilentUi : public launcherUIInterface {
public:
    bool isReady() override { return false; }
    void initialize(int, char**, const UICallbacks*) override {}
    int run() override { return 0; }
    void writeLogW(const std::wstring&) override {}
    void writeLog(const std::string&) override {}
    int checkState(int) override { return 0; }
    int showMessage(int) override { return 0; }
    void setItemProgress(std::int64_t, std::int64_t) override {}
    void setTotalProgress(std::int64_t, std::int64_t) override {}
    void setProgressText(const std::wstring&) override {}
    void setDownloadRate(int) override {}
    void setStatus(const std::wstring&) override {}
    void setActionsEnabled(int) override {}
};
