// The built libUI.so loaded by a stand-in launcher (ui_host) the way the launcher loads
// it, with a whole update road played at it from two threads: batch output and exit
// codes through a pipe, the interactive screen through tmux.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/sandbox.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string run(const std::string& command, int* exitCode = nullptr) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    const int status = ::pclose(pipe);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// An installation directory (the host's current directory) with its launcher/ folder.
class UiHost : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_ / "launcher"); }

    std::string hostCommand(const std::string& env, const std::string& args) const {
        return "cd '" + dir_.string() + "' && env -u QUARN_UI_MODE " + env + " " UI_HOST " " +
               args + " --marker '" + (dir_ / "marker").string() + "'";
    }
    // Batch mode: standard output is a pipe.
    std::vector<std::string> batch(const std::string& env, const std::string& args, int& exitCode) {
        std::istringstream out(run(hostCommand(env, args) + " 2>/dev/null", &exitCode));
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        return lines;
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

// A tmux server of the test's own, holding one pane that runs the host.
class Tmux {
public:
    explicit Tmux(const fs::path& dir) : socket_((dir / "tmux.sock").string()) {}
    ~Tmux() { run(tmux("kill-server") + " 2>/dev/null"); }

    void start(const std::string& command) {
        run(tmux("-f /dev/null new-session -d -x 100 -y 30 \"" + command + "\""));
    }
    std::string screen() { return run(tmux("capture-pane -p") + " 2>/dev/null"); }
    void keys(const std::string& keys) { run(tmux("send-keys -l '" + keys + "'")); }

    // Waits for a screen that `shows`; returns it.
    template <typename Predicate>
    std::string waitUntil(Predicate shows, const std::string& what) {
        std::string shown;
        for (auto until = std::chrono::steady_clock::now() + 15s;
             std::chrono::steady_clock::now() < until;) {
            shown = screen();
            if (shows(shown)) return shown;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "never shown: " << what << "\nscreen:\n" << shown;
        return shown;
    }
    std::string waitFor(const std::string& text) {
        return waitUntil(
            [&](const std::string& shown) { return shown.find(text) != std::string::npos; }, text);
    }

private:
    std::string tmux(const std::string& args) const {
        return "env -u TMUX tmux -S '" + socket_ + "' " + args;
    }
    std::string socket_;
};

std::string rowStarting(const std::string& screen, const std::string& start) {
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(start)) return line;
    }
    return {};
}

int waitForExitFile(const fs::path& file) {
    for (auto until = std::chrono::steady_clock::now() + 15s;
         std::chrono::steady_clock::now() < until;) {
        const std::string text = readFile(file);
        if (!text.empty()) return std::stoi(text);
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the host did not end";
    return -1;
}

TEST_F(UiHost, ScreenShowsTheRoadAndHonoursKeysOnlyWhileActionsAreEnabled) {
    Tmux tmux(dir_);
    tmux.start(hostCommand("", "complete --hold '" + path("go").string() + "'") +
               "; echo \\$? > '" + path("exit").string() + "'");
    // Held in the middle of the first download: 25 of 200 done.
    std::string screen = tmux.waitUntil(
        [](const std::string& shown) { return rowStarting(shown, "Total [").ends_with("-]  12%"); },
        "total 12%");
    EXPECT_NE(screen.find("Downloading the update"), std::string::npos) << screen;
    EXPECT_NE(rowStarting(screen, "Step 1 of 2: ").find(" B of 100 B"), std::string::npos)
        << screen;
    EXPECT_TRUE(rowStarting(screen, "Item  [").ends_with("%")) << screen;
    EXPECT_TRUE(rowStarting(screen, "Total [##########---").size() > 0) << screen;
    // The developer's lines wait behind 'l'.
    EXPECT_EQ(screen.find("http://127.0.0.1/step1.torrent"), std::string::npos) << screen;
    tmux.keys("l");
    tmux.waitFor("http://127.0.0.1/step1.torrent");
    tmux.waitFor("l: short log   q: quit");
    tmux.keys("l");
    tmux.waitFor("l: full log   q: quit");
    tmux.keys("cs");
    tmux.waitFor("q: quit   Not now: an update or a file check is running.");

    std::ofstream(path("go")).put('\n');
    screen = tmux.waitFor("The game is up to date. Ready to play.");
    tmux.waitFor("c: check files   s: start game   l: full log   q: quit");
    EXPECT_FALSE(fs::exists(path("marker")));  // the early 's' did nothing

    tmux.keys("c");
    screen = tmux.waitFor("File check finished. Ready to play.");
    EXPECT_NE(screen.find("File crc error : data/a.dat"), std::string::npos) << screen;
    EXPECT_NE(screen.find("file update : data/a.dat"), std::string::npos) << screen;
    tmux.keys("s");
    for (int i = 0; i < 100 && !fs::exists(path("marker")); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(readFile(path("marker")), "game started\n");
    tmux.keys("q");
    EXPECT_EQ(waitForExitFile(path("exit")), 0);
}

TEST_F(UiHost, MessageZeroIsAnsweredOnScreen) {
    const struct {
        const char* key;
        int exitCode;
    } cases[] = {{"y", 0}, {"n", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        fs::remove(path("exit"));
        Tmux tmux(dir_);
        tmux.start(hostCommand("", "complete --other-running") + "; echo \\$? > '" +
                   path("exit").string() + "'");
        tmux.waitFor(
            "Another launcher is already running. End it and go on? Press y for yes, n for no.");
        tmux.keys(c.key);
        if (c.exitCode == 0) {
            tmux.waitFor("The game is up to date. Ready to play.");
            tmux.keys("q");
        }
        EXPECT_EQ(waitForExitFile(path("exit")), c.exitCode);
    }
}

}  // namespace
