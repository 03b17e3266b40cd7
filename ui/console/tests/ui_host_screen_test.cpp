// The built libUI.so loaded by a stand-in launcher (ui_host) on a terminal: the
// interactive screen through tmux.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

// A file that does not exist reads as an empty string, which waitForExitFile relies on while it
// polls.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The command goes through the shell, and its exit status is dropped: a failed command shows only
// in its output.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    ::pclose(pipe);
    return output;
}

// An installation directory (the host's current directory) with its launcher/ folder.
class UiHostScreen : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_ / "launcher"); }

    // Quotes paths with single quotes only, because Tmux::start puts the whole command between
    // double quotes.
    std::string hostCommand(const std::string& env, const std::string& args) const {
        return "cd '" + dir_.string() + "' && env -u QUARN_UI_MODE " + env + " " UI_HOST " " +
               args + " --marker '" + (dir_ / "marker").string() + "'";
    }
    fs::path path(const char* name) const { return dir_ / name; }

    Sandbox sandbox_{"ui_host"};
    // Declared after sandbox_, since members are initialised in order and this one reads the
    // sandbox's root.
    const fs::path dir_ = sandbox_.root();
};

// A tmux server of the test's own, holding one pane that runs the host.
class Tmux {
public:
    explicit Tmux(const fs::path& dir) : socket_((dir / "tmux.sock").string()) {}
    // Ends the pane as well, so a host still running after a failed wait does not outlive its
    // test.
    ~Tmux() { run(tmux("kill-server") + " 2>/dev/null"); }

    void start(const std::string& command) {
        // The command passes through two shells. The outer one strips the double quotes and turns
        // \$? into $?, so it is the pane's shell that fills in the host's exit code. The fixed
        // size of 100 by 30 keeps the row layout the same on every machine.
        run(tmux("-f /dev/null new-session -d -x 100 -y 30 \"" + command + "\""));
    }
    std::string screen() { return run(tmux("capture-pane -p") + " 2>/dev/null"); }
    // With -l the text is typed literally, so tmux does not look it up as key names.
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
        // ADD_FAILURE does not stop the test; the caller goes on with the last screen captured.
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
    // An empty row fails the callers' ends_with and find checks, so a missing row counts as a
    // mismatch.
    return {};
}

// The pane's shell creates the file before echo writes to it, so an empty file means "not yet", as
// a missing one does. stoi stops at the trailing newline.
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

// Goes through one session in order: a download held half way, where keys must be refused, then
// the finished update, a file check, the game start and quitting. Each wait makes sure the host
// has reached the state that the next keys depend on.
TEST_F(UiHostScreen, ScreenShowsTheRoadAndHonoursKeysOnlyWhileActionsAreEnabled) {
    Tmux tmux(dir_);
    // The host sets 25 of 200 and then waits for the file "go", so the total stays at 12.5%, shown
    // as 12%, however slow the machine is. The torrent thread keeps running meanwhile, so the item
    // row may still change.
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
    // The host has called setActionsEnabled(0) by now, so both keys must be turned down.
    tmux.keys("cs");
    tmux.waitFor("q: quit   Not now: an update or a file check is running.");

    // The host checks only that the file exists; creating it lets the download go on.
    std::ofstream(path("go")).put('\n');
    screen = tmux.waitFor("The game is up to date. Ready to play.");
    tmux.waitFor("c: check files   s: start game   l: full log   q: quit");
    EXPECT_FALSE(fs::exists(path("marker")));  // the early 's' did nothing

    tmux.keys("c");
    // The host ends a check with the same kUpdateComplete status as an update, so this text shows
    // that the UI tells the two apart.
    screen = tmux.waitFor("File check finished. Ready to play.");
    EXPECT_NE(screen.find("File crc error : data/a.dat"), std::string::npos) << screen;
    EXPECT_NE(screen.find("file update : data/a.dat"), std::string::npos) << screen;
    tmux.keys("s");
    // The marker is written by the host's callback in another process, so it gets up to 100 × 50
    // ms, or 5 seconds, to appear.
    for (int i = 0; i < 100 && !fs::exists(path("marker")); ++i) std::this_thread::sleep_for(50ms);
    // The host appends one line per start, so an exact match also proves that the game was started
    // once.
    EXPECT_EQ(readFile(path("marker")), "game started\n");
    tmux.keys("q");
    EXPECT_EQ(waitForExitFile(path("exit")), 0);
}

TEST_F(UiHostScreen, MessageZeroIsAnsweredOnScreen) {
    const struct {
        const char* key;
        // Answering no makes the host return -1 without calling run(), and the shell shows that as
        // 255.
        int exitCode;
    } cases[] = {{"y", 0}, {"n", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Without this the second case could read the exit code left by the first.
        fs::remove(path("exit"));
        Tmux tmux(dir_);
        tmux.start(hostCommand("", "complete --other-running") + "; echo \\$? > '" +
                   path("exit").string() + "'");
        tmux.waitFor(
            "Another launcher is already running. End it and go on? Press y for yes, n for no.");
        tmux.keys(c.key);
        // Only after yes does the screen keep running and need q; after no the host ends by
        // itself.
        if (c.exitCode == 0) {
            tmux.waitFor("The game is up to date. Ready to play.");
            tmux.keys("q");
        }
        EXPECT_EQ(waitForExitFile(path("exit")), c.exitCode);
    }
}

}  // namespace
