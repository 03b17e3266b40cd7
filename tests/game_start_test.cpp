// The game client start of the real launcher binary: the recording UI presses "start",
// a stand-in client records how the launcher started it.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "launcher/common/strings.h"
#include "platform/local_time.h"
#include "settings/build_settings.h"
#include "tests/launch_token_decoder.h"
#include "tests/launcher_binary_fixture.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class GameStart : public ::testing::Test, public LauncherBinaryFixture {
protected:
    GameStart() {
        installRecordingUi();
        nameUnreachableServer();
    }

    fs::path clientLog() const { return runtimeDir() / "client.log"; }

    // Runs the launcher, lets the UI start the game, and returns what the client
    // recorded (empty when no client ran within `patience`). The launcher returns from
    // the start only after the client's exec, so a started client writes soon after.
    Lines startGame(const Lines& arguments,
                    std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        // A log left by an earlier run would otherwise end the wait below at once and be read as
        // this run's.
        fs::remove(clientLog());
        // The UI is told to return 7 and the launcher must pass that on as its exit code, which
        // shows that the UI ran to its own end.
        EXPECT_EQ(run(arguments, {{"RECORDING_UI_ACTIONS", "start"},
                                  {"RECORDING_UI_RUN", "7"},
                                  {"RECORDING_CLIENT_LOG", clientLog().string()}}),
                  7);
        EXPECT_TRUE(uiLogged("action start"));
        const auto deadline = std::chrono::steady_clock::now() + patience;
        // The launcher has ended by now, but the client runs on its own and may not have written
        // yet, so the file is polled for. If it never appears, the stream below fails to open and
        // the result is empty.
        while (!fs::exists(clientLog()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Lines lines;
        std::ifstream in(clientLog());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static std::string token(const wchar_t* startToken) { return common::toNarrow(startToken); }
    // The record expected from a client started by its bare file name in the installation
    // directory. The path is canonical because a process sees its working directory with symbolic
    // links resolved.
    Lines startedBareWith(const Lines& args) const {
        Lines expected{"argv0 QuarnMain.exe"};
        for (const auto& arg : args) expected.push_back("arg " + arg);
        expected.push_back("cwd " + fs::canonical(installation()).string());
        expected.push_back("fds 0");
        return expected;
    }
};

TEST_F(GameStart, MarkerFilesChooseTheStartToken) {
    installFile(RECORDING_CLIENT, "QuarnMain.exe");
    const struct {
        const char* name;
        bool testEnc;
        bool internal;
        std::string token;
    } cases[] = {
        {"plain installation", false, false, token(settings::kDefaultStartToken)},
        {"test installation", true, false, token(settings::kTestStartToken)},
        {"internal installation", false, true, token(settings::kInternalStartToken)},
        {"internal beats test", true, true, token(settings::kInternalStartToken)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(installation() / "data/test.enc");
        fs::remove(installation() / "data/internal.txt");
        if (c.testEnc) writeFile("data/test.enc");
        if (c.internal) writeFile("data/internal.txt", "[LAUNCHER_UPDATE]\nUSE=0\n");
        // Only the token: the trailing space makes no empty second argument.
        EXPECT_EQ(startGame({"quarn"}), startedBareWith({c.token}));
    }
}

TEST_F(GameStart, SecondArgumentFollowsAsTheLaunchToken) {
    installFile(RECORDING_CLIENT, "QuarnMain.exe");
    const std::string defaultToken = token(settings::kDefaultStartToken);
    // This argument arrives as it was given, while the one with a slash below arrives encoded
    // together with the time.
    EXPECT_EQ(startGame({"quarn", "12345"}), startedBareWith({defaultToken, "12345"}));

    auto stamp = [] {
        const std::tm local = platform::localTime(std::time(nullptr));
        char text[16];
        std::strftime(text, sizeof text, "%Y%m%d%H%M", &local);
        return std::string(text);
    };
    // The launcher stamps the token at some moment between the two readings. If the minute turns
    // meanwhile, one of the two still matches.
    const std::string before = stamp();
    const Lines lines = startGame({"quarn", "user/ticket-1"});
    const std::string after = stamp();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "arg " + defaultToken);
    const std::string hex = lines[2].substr(4);
    // user/ticket-1 is 13 bytes, the slash 1 and the time stamp 12: 26 bytes, written as 52 hex
    // digits.
    EXPECT_EQ(hex.size(), 2 * (13 + 1 + 12));
    const std::string plain = test_support::decodeLaunchToken(hex, settings::kLaunchTokenKey);
    EXPECT_TRUE(plain == "user/ticket-1/" + before || plain == "user/ticket-1/" + after) << plain;
}

TEST_F(GameStart, BinDirectoryChoosesTheClientForThisSystem) {
    // All three places are filled, so the choice cannot come from the others being absent.
    for (const char* place : {"QuarnMain.exe", "Bin/x86/QuarnMain.exe", "Bin/x64/QuarnMain.exe"}) {
        installFile(RECORDING_CLIENT, place);
    }
    const Lines lines = startGame({"quarn"});
    ASSERT_FALSE(lines.empty());
    // With a Bin directory argv0 is the full path, not the bare name that startedBareWith expects.
    const fs::path chosen = fs::canonical(installation()) / "Bin/x64/QuarnMain.exe";
    EXPECT_EQ(lines[0], "argv0 " + chosen.string());
    EXPECT_EQ(lines[1], "arg " + token(settings::kDefaultStartToken));
}

// The launcher stays as it was (the UI runs on to its own end), and the UI learns why
// and which file from one log line.
TEST_F(GameStart, ClientThatCannotStartIsLoggedAndTheLauncherGoesOn) {
    installFile(RECORDING_CLIENT, "QuarnMain.exe");  // not used: Bin exists
    // Only the installation is made canonical, since the client does not exist yet and canonical
    // needs an existing path.
    const fs::path client = fs::canonical(installation()) / "Bin/x64/QuarnMain.exe";
    const struct {
        const char* name;
        void (*prepare)(const fs::path& client);
        const char* reason;
    } cases[] = {
        {"missing", [](const fs::path& client) { fs::create_directories(client.parent_path()); },
         "No such file or directory"},
        {"not executable",
         [](const fs::path& client) {
             fs::create_directories(client.parent_path());
             fs::copy_file(RECORDING_CLIENT, client);
             // The copy is there but loses its execute bits, so the start fails for permission and
             // not for absence.
             fs::permissions(client, fs::perms::owner_read | fs::perms::owner_write);
         },
         "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's Bin, so each prepare starts from nothing and copy_file meets
        // no existing target.
        fs::remove_all(installation() / "Bin");
        c.prepare(client);
        // No client is expected, so the whole patience is spent; one second keeps that short.
        EXPECT_EQ(startGame({"quarn"}, std::chrono::seconds(1)), Lines{});
        const std::string logged =
            "writeLogW game start failed : " + client.string() + " (" + c.reason + ")";
        EXPECT_TRUE(uiLogged(logged)) << logged;
        EXPECT_TRUE(uiLogged("run returns 7"));
        EXPECT_EQ(uiLog().back(), "destroyed");
    }
}

}  // namespace
