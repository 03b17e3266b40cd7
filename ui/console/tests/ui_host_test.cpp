// The built UI library (libUI.so, UI.dll) loaded by a stand-in launcher (ui_host) the
// way the launcher loads it, with a whole update road played at it from two threads:
// batch output and exit codes through a pipe, in an installation folder named with
// letters outside ASCII.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/sandbox.h"
#include "ui/console/tests/child_run.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An installation directory (the host's current directory) with its launcher/ folder.
class UiHost : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_ / "launcher"); }

    // Batch mode: standard output is a pipe. `env` and `args` are blank-separated.
    std::vector<std::string> batch(const std::string& env, const std::string& args, int& exitCode) {
        std::vector<std::string> arguments = words(args);
        arguments.push_back("--marker");
        arguments.push_back((dir_ / "marker").string());
        const auto run = console_ui::test::runBesideTest("ui_host", arguments, dir_, words(env));
        exitCode = run.exitCode;
        std::istringstream out(run.output);
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    static std::vector<std::string> words(const std::string& text) {
        std::istringstream in(text);
        std::vector<std::string> out;
        for (std::string word; in >> word;) out.push_back(word);
        return out;
    }
    fs::path path(const char* name) const { return dir_ / name; }

    Sandbox sandbox_{"ui_host"};
    const fs::path dir_ = sandbox_.root();
};

std::vector<std::string> withPrefix(const std::vector<std::string>& lines,
                                    const std::vector<std::string>& prefixes) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        for (const auto& prefix : prefixes) {
            if (line.starts_with(prefix)) {
                kept.push_back(line);
                break;
            }
        }
    }
    return kept;
}

const std::vector<std::string> kOneStep = {"status: Downloading the update",
                                           "status: Checking the downloaded update",
                                           "status: Installing the update"};

TEST_F(UiHost, BatchRoadsEndWithTheirExitCodes) {
    const struct {
        const char* name;
        std::string env, args;
        int exitCode;
        std::vector<std::string> ending;  // the last status, message and result lines
    } cases[] = {
        {"complete",
         "",
         "complete",
         0,
         {"status: Installing the update", "status: The game is up to date. Ready to play.",
          "result: complete (exit code 0)"}},
        {"coded error",
         "",
         "code4",
         1,
         {"status: Checking the downloaded update",
          "status: The update failed: the update archive failed its check (error code 4).",
          "result: the update failed (exit code 1)"}},
        {"plain error",
         "",
         "error",
         1,
         {"status: Installing the update", "status: The update failed.",
          "result: the update failed: http://127.0.0.1/step2.torrent torrent file download fail "
          "(exit code 1)"}},
        {"refused",
         "QUARN_UI_CHECK_UPDATE=1",
         "complete",
         2,
         {"status: Checking for updates",
          "message: The update was refused; the game data was not updated.",
          "result: the update was refused (exit code 2)"}},
        {"other launcher kept",
         "",
         "complete --other-running",
         255,
         {"message: Another launcher is already running; it is kept and this one ends "
          "(QUARN_UI_END_OTHER_LAUNCHER=yes would end it)."}},
        {"other launcher ended",
         "QUARN_UI_END_OTHER_LAUNCHER=yes",
         "complete --other-running",
         0,
         {"status: The game is up to date. Ready to play.", "result: complete (exit code 0)"}},
        {"start refused", "QUARN_UI_CHECK_STARTUP=1", "complete", 255, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int exitCode = 0;
        const auto lines = batch(c.env, c.args, exitCode);
        EXPECT_EQ(exitCode, c.exitCode);
        const auto events = withPrefix(lines, {"status: ", "message: ", "result: "});
        ASSERT_GE(events.size(), c.ending.size());
        EXPECT_EQ(std::vector<std::string>(events.end() - static_cast<long>(c.ending.size()),
                                           events.end()),
                  c.ending);
        EXPECT_FALSE(fs::exists(path("marker")));
    }
}

TEST_F(UiHost, BatchRunsTheChosenFileCheckAndStartsTheGame) {
    int exitCode = -1;
    const auto lines = batch("QUARN_UI_FILE_CHECK=1 QUARN_UI_START_GAME=yes QUARN_UI_VERBOSE=1",
                             "complete", exitCode);
    EXPECT_EQ(exitCode, 0);
    auto expected = std::vector<std::string>{"status: Checking for updates"};
    for (int step = 0; step < 2; ++step)
        expected.insert(expected.end(), kOneStep.begin(), kOneStep.end());
    expected.insert(expected.end(),
                    {"status: The game is up to date. Ready to play.",
                     "action: checking the installed files", "status: Checking the installed files",
                     "log: File crc error : data/a.dat", "log: file update : data/a.dat",
                     "log: total count : 1", "status: File check finished. Ready to play.",
                     "action: starting the game", "result: complete (exit code 0)"});
    EXPECT_EQ(withPrefix(lines, {"status: ", "action: ", "result: ", "log: File",
                                 "log: file update", "log: total"}),
              expected);
    // Both threads' log lines arrive whole.
    EXPECT_EQ(withPrefix(lines, {"log: torrent step 1 started"}).size(), 1u);
    EXPECT_EQ(withPrefix(lines, {"log: torrent step 2 finished"}).size(), 1u);
    EXPECT_EQ(withPrefix(lines, {"log: http://127.0.0.1/step2.torrent"}).size(), 1u);
    EXPECT_EQ(readFile(path("marker")), "game started\n");
    const std::string log = readFile(path("launcher/ui.log"));
    EXPECT_NE(log.find(" torrent step 2 finished\n"), std::string::npos);
    EXPECT_NE(log.find(" status: File check finished. Ready to play.\n"), std::string::npos);
}

// The window is tried only when it is asked for (a pipe is a caller's input, so the
// default stays the console) and, when the window library is missing or opens no
// display, the console goes on and says why.
TEST_F(UiHost, AWindowThatCannotOpenLeavesTheConsoleWithItsReason) {
    const struct {
        const char* name;
        const char* face;
        bool windowTried;
    } cases[] = {
        {"default", "", false},
        // GTK keeps process-long caches that a sanitizer build would count as leaks.
        {"asked for", "QUARN_UI_FACE=window ASAN_OPTIONS=detect_leaks=0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path("launcher/ui.log"));
        int exitCode = -1;
        // No display for GTK to open, where the window library was built.
        const auto lines =
            batch(std::string("DISPLAY= WAYLAND_DISPLAY= ") + c.face, "complete", exitCode);
        EXPECT_EQ(exitCode, 0);
        const auto notes = withPrefix(lines, {"note: Console UI settings: no window ("});
        EXPECT_EQ(notes.size(), c.windowTried ? 1u : 0u);
        EXPECT_EQ(withPrefix(lines, {"result: "}),
                  std::vector<std::string>{"result: complete (exit code 0)"});
        const std::string log = readFile(path("launcher/ui.log"));
        EXPECT_EQ(log.find(" note: Console UI settings: no window (") != std::string::npos,
                  c.windowTried)
            << log;
    }
}

}  // namespace
