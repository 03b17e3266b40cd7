// The start-up and shutdown of the real launcher binary, seen through the recording UI.
#include <gtest/gtest.h>

#include "launcher/app/installation.h"
#include "platform/encoding.h"
#include "platform/module.h"
#include "platform/named_mutex.h"
#include "settings/build_settings.h"
#include "tests/launcher_binary_fixture.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class LauncherStartup : public ::testing::Test, public LauncherBinaryFixture {
protected:
    // The single-updater mutex of the test's installation.
    std::wstring updaterMutex() const {
        return app::updaterMutexName(platform::wideFromNarrow(installation().string()));
    }
    // Whether any launcher made a single-updater mutex in the runtime directory.
    bool anyUpdaterMutexMade() const {
        for (const auto& entry : fs::directory_iterator(runtimeDir())) {
            if (entry.path().filename().string().starts_with("QuarnUpdate")) return true;
        }
        return false;
    }
};

TEST_F(LauncherStartup, WrongFirstArgumentEndsBeforeTheUiLibraryLoads) {
    installRecordingUi();
    for (const auto& arguments : {Lines{}, Lines{"Quarn"}, Lines{"quarnx"}, Lines{""}}) {
        EXPECT_EQ(run(arguments), -1);
    }
    EXPECT_TRUE(uiLog().empty());
    EXPECT_FALSE(anyUpdaterMutexMade());
}

TEST_F(LauncherStartup, WrongArgumentsAndAMissingUiLibrarySayWhatIsWrong) {
    // No UI library yet: --version and --help answer without one, and before it.
    EXPECT_EQ(runCapturing({"--version"}), 0);
    const std::string version = standardOutput();
    EXPECT_TRUE(version.starts_with("launcher 0.")) << version;
    EXPECT_EQ(std::count(version.begin(), version.end(), '\n'), 1) << version;
    EXPECT_EQ(runCapturing({"--help"}), 0);
    EXPECT_TRUE(standardOutput().starts_with("Usage: launcher quarn")) << standardOutput();
    // Where this system's package puts the launcher and its libraries.
    const char* layout = platform::Module::packageFolder().empty() ? "sit in that directory itself."
                                                                   : "sit in its launcher/ folder.";
    EXPECT_NE(standardOutput().find(layout), std::string::npos) << standardOutput();
    EXPECT_TRUE(standardError().empty()) << standardError();

    const struct {
        Lines arguments;
        std::string says;
    } cases[] = {
        {{}, "the start argument is missing; run it as: launcher quarn"},
        {{"Quarn"}, "\"Quarn\" is not the start argument; run it as: launcher quarn"},
        {{"quarn"}, "the UI library libUI.so cannot be loaded ("},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runCapturing(c.arguments), -1) << c.says;
        const std::string errors = standardError();
        EXPECT_TRUE(errors.starts_with("launcher: " + c.says)) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_TRUE(standardOutput().empty()) << standardOutput();
    }
    // A file that is not a library at all: the system's reason is passed on.
    writeFile("launcher/libUI.so", std::string(4096, 'x'));
    EXPECT_EQ(runCapturing({"quarn"}), -1);
    EXPECT_NE(standardError().find("invalid ELF header"), std::string::npos) << standardError();
}

TEST_F(LauncherStartup, GuardMutexHeldElsewhereEndsWithZeroAndCreatesNothing) {
    installRecordingUi();
    const auto guard = platform::NamedMutex::create(settings::kDefaultStartToken);
    ASSERT_TRUE(guard);
    EXPECT_EQ(run({"quarn"}), 0);
    EXPECT_TRUE(uiLog().empty());
    EXPECT_FALSE(anyUpdaterMutexMade());
}

TEST_F(LauncherStartup, MissingUiLibraryEndsWithMinusOne) {
    EXPECT_EQ(run({"quarn"}), -1);
}

TEST_F(LauncherStartup, NullUiObjectRunsNoUiAndEndsWithZero) {
    installRecordingUi();
    nameUnreachableServer();
    EXPECT_EQ(run({"quarn"}, {{"RECORDING_UI_NULL", "1"}}), 0);
    // Another installation's updater is none of its business.
    const auto otherInstallation = platform::NamedMutex::create(L"QuarnUpdate");
    ASSERT_TRUE(otherInstallation);
    EXPECT_EQ(run({"quarn"}, {{"RECORDING_UI_NULL", "1"}}), 0);
    // With another updater of this installation running there is nobody to ask: the start
    // is refused.
    const auto otherUpdater = platform::NamedMutex::create(updaterMutex());
    ASSERT_TRUE(otherUpdater);
    EXPECT_EQ(run({"quarn"}, {{"RECORDING_UI_NULL", "1"}}), -1);
    EXPECT_TRUE(uiLog().empty());
}

TEST_F(LauncherStartup, NormalRunHandsOverArgumentsAndExitsWithRunsValue) {
    installRecordingUi();
    nameUnreachableServer();
    // A UI that never gets ready keeps the update tasks out of this record.
    EXPECT_EQ(
        run({"quarn", "user/token-1"}, {{"RECORDING_UI_RUN", "7"}, {"RECORDING_UI_READY", "0"}}),
        7);
    const Lines expected{
        "getObj",
        "initialize argc=3 [" + launcherPath().string() + "] [quarn] [user/token-1]",
        "checkState 1 -> 0",
        "run",
        "run returns 7",
        "destroyed",
    };
    Lines calls;
    for (const auto& line : uiLog()) {
        if (line.rfind("isReady", 0) != 0) calls.push_back(line);  // the logic thread's polls
    }
    EXPECT_EQ(calls, expected);
}

TEST_F(LauncherStartup, NonZeroCheckStateShutsDownWithMinusOne) {
    installRecordingUi();
    EXPECT_EQ(run({"quarn"}, {{"RECORDING_UI_CHECKSTATE1", "3"}}), -1);
    EXPECT_TRUE(uiLogged("checkState 1 -> 3"));
    EXPECT_FALSE(uiLogged("run"));
    EXPECT_EQ(uiLog().back(), "destroyed");
}

TEST_F(LauncherStartup, OtherUpdaterRunningAndDeclinedShutsDownWithMinusOne) {
    installRecordingUi();
    const auto otherUpdater = platform::NamedMutex::create(updaterMutex());
    ASSERT_TRUE(otherUpdater);
    for (const char* answer : {"0", "1", "16383"}) {
        EXPECT_EQ(run({"quarn"}, {{"RECORDING_UI_MESSAGE0", answer}, {"RECORDING_UI_RUN", "7"}}),
                  -1);
        EXPECT_TRUE(uiLogged(std::string("showMessage 0 -> ") + answer));
    }
    EXPECT_FALSE(uiLogged("run"));
    EXPECT_EQ(uiLog().back(), "destroyed");
}

}  // namespace

namespace {

// Every path of the launcher is relative to its current directory: without a usable one
// it must not start and go looking for its files below "/".
TEST_F(LauncherStartup, UnusableCurrentDirectoryRefusesTheStartWithOneLine) {
    installRecordingUi();
    struct Case {
        const char* name;
        bool removed;
        const char* reason;
    } const cases[] = {
        {"removed", true, "removed"},
        {"not-text-\xFF", false, "not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const fs::path directory = installation().parent_path() / c.name;
        fs::create_directory(directory);
        EXPECT_EQ(runFrom(directory, c.removed), -1) << c.name;
        const std::string errors = standardError();
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_TRUE(uiLog().empty()) << c.name;  // the UI library was never loaded
    }
}

}  // namespace

namespace {

// Started where nothing can be updated, the launcher says what is wrong and where, on
// standard error before any UI exists; with the UI up, in its log as well.
TEST_F(LauncherStartup, NotAnInstallationRefusesTheStartAndSaysWhatWasExpected) {
    installRecordingUi();
    const struct {
        fs::path directory;
        std::string says;
    } cases[] = {
        {installation() / "launcher", "it looks like the launcher/ folder of one"},
        {"/", "start the launcher from the game's installation folder"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runFrom(c.directory, false), -1) << c.directory;
        const std::string errors = standardError();
        EXPECT_TRUE(errors.starts_with("launcher: " + c.directory.string() +
                                       " is not a game installation: it has no launcher/ folder"))
            << errors;
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_TRUE(uiLog().empty()) << c.directory;  // the UI library was never loaded
    }
    EXPECT_FALSE(anyUpdaterMutexMade());
}

TEST_F(LauncherStartup, NoUpdateServerIsShownInTheUiAndEndsWithMinusOne) {
    installRecordingUi();
    const std::string says = "this installation names no update server (launcher/update.cfg)";
    EXPECT_EQ(run({"quarn"}, {{"RECORDING_UI_WAIT_STATUS", "UPDATE_"}}), -1);
    EXPECT_EQ(runCapturing({"quarn"}), -1);
    EXPECT_EQ(standardError(), "launcher: " + says + "\n");
    EXPECT_TRUE(uiLogged("writeLog " + says)) << ::testing::PrintToString(uiLog());
    EXPECT_TRUE(uiLogged("setStatus UPDATE_ERROR."));
    EXPECT_EQ(uiLog().back(), "destroyed");

    // An override of the update list's address in data/internal.txt names one too.
    writeFile("data/internal.txt", "[DOWNLOADPATH]\nURLINFO=http://127.0.0.1:9/list\n");
    EXPECT_NE(runCapturing({"quarn"}), -1);
    EXPECT_TRUE(standardError().empty()) << standardError();
}

}  // namespace
