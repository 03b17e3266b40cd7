// The kit's UI library, built from the contract's description alone, seen through the
// launcher's own view of the UI object: every operation the launcher calls must reach the
// operation of the same name in the library (the kit logs each call by that name), with
// its arguments and its answer intact, and the launcher's release must run the library's
// deleting destructor. A slot out of place calls another operation, or crashes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "contracts/launcher_ui_interface.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/module.h"

namespace {

std::vector<std::string> lines(const char* path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(ConformanceUi, EveryOperationReachesTheSlotOfItsName) {
    const char* log = std::getenv("KIT_UI_LOG");
    ASSERT_TRUE(log && *log) << "KIT_UI_LOG names the kit's log";
    std::remove(log);

    const auto library = platform::Module::load(L"UI.dll");
    ASSERT_TRUE(library.loaded()) << platform::Module::lastLoadError();
    const auto getObj = library.function<GetObjFunction>(kGetObjExport);
    ASSERT_NE(getObj, nullptr);
    std::shared_ptr<launcherUIInterface> ui(getObj());
    ASSERT_NE(ui, nullptr);
    ui_bridge::InterfaceHandler handler{std::weak_ptr<launcherUIInterface>(ui)};

    // The actions as the launcher hands them over; the check reports as the real one does,
    // so that the kit sees it end.
    int checks = 0;
    int starts = 0;
    UICallbacks callbacks;
    callbacks.onFileCheck = [&] {
        ++checks;
        handler.setStatus(ui_contract::kFileCheckStart);
        handler.setStatus(ui_contract::kUpdateComplete);
        handler.setActionsEnabled(1);
    };
    callbacks.onStartGame = [&] { ++starts; };
    char program[] = "launcher";
    char first[] = "quarn";
    char* argv[] = {program, first, nullptr};

    handler.initialize(2, argv, &callbacks);
    EXPECT_TRUE(handler.isReady());
    EXPECT_EQ(handler.checkState(1), 3);  // the answers the test's environment gives
    EXPECT_EQ(handler.showMessage(0), ui_contract::kAnswerYes);
    handler.writeLogW(L"wide \u00e9");
    handler.writeLog("narrow");
    handler.setItemProgress(5, 10);
    handler.setTotalProgress(1LL << 40, 1LL << 41);
    handler.setProgressText(L"2 / 5");
    handler.setDownloadRate(300);
    handler.setStatus(ui_contract::kUpdateComplete);
    handler.setActionsEnabled(1);
    EXPECT_EQ(handler.run(), 7);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(starts, 1);
    ui.reset();  // the launcher's release: the deleting destructor
    EXPECT_FALSE(handler.alive());

    EXPECT_EQ(lines(log),
              (std::vector<std::string>{"getObj",
                                        "initialize 2",
                                        "isReady 1",
                                        "checkState 1 3",
                                        "showMessage 0 16384",
                                        "writeLogW wide \xc3\xa9",
                                        "writeLog narrow",
                                        "setItemProgress 5 10",
                                        "setTotalProgress 1099511627776 2199023255552",
                                        "setProgressText 2 / 5",
                                        "setDownloadRate 300",
                                        "setStatus UPDATE_COMPLETE.",
                                        "setActionsEnabled 1",
                                        "run",
                                        "kit: update ended, status UPDATE_COMPLETE.",
                                        "kit: calls onFileCheck",
                                        "setStatus FILE_CHECK_START.",
                                        "setStatus UPDATE_COMPLETE.",
                                        "setActionsEnabled 1",
                                        "kit: file check ended, status UPDATE_COMPLETE.",
                                        "kit: calls onStartGame",
                                        "run returns 7",
                                        "destroyed"}));
}

}  // namespace
