/*
 * Checks the two strings a game start is made of, the client's parameters and its executable path,
 * without starting a program. The parameters depend on the command line kept last, so each check
 * stores its own first.
 */
#include "launcher/app/game_client.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/build_settings.h"
#include "tests/support/scratch_installation.h"
#include "tests/support/wide_path.h"

namespace app {

namespace {

namespace fs = std::filesystem;

class GameClient : public ScratchInstallation {
protected:
    void touch(const std::string& relative) { write(relative, ""); }
    // The pointers die with this call, which is fine because keepCommandLine copies the strings;
    // it goes by the count and needs no closing null.
    static void commandLine(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        keepCommandLine(static_cast<int>(argv.size()), argv.data());
    }
};

TEST_F(GameClient, ParametersAreTheStartTokenAndOneSpace) {
    const std::wstring defaultToken = settings::kDefaultStartToken;
    commandLine({"launcher", "quarn"});
    EXPECT_EQ(gameClientParameters(), defaultToken + L" ");
    commandLine({"launcher", "quarn", "12345"});
    EXPECT_EQ(gameClientParameters(), defaultToken + L" 12345");
    commandLine({"launcher", "quarn", ""});
    EXPECT_EQ(gameClientParameters(), defaultToken + L" ");
    commandLine({"launcher", "quarn", "a-b"});
    const std::wstring parameters = gameClientParameters();
    // "a-b" becomes 2 * (3 + 1 + 12) = 32 characters, whereas "12345" went through unchanged. The
    // searches below show that the only space is the one after the start token.
    EXPECT_EQ(parameters.size(), defaultToken.size() + 1 + 2u * (3 + 1 + 12));
    EXPECT_EQ(parameters.find(L' '), defaultToken.size());
    EXPECT_EQ(parameters.find(L' ', defaultToken.size() + 1), std::wstring::npos);
}

TEST_F(GameClient, ExecutableFollowsTheBinDirectoryAndTheSystem) {
    EXPECT_EQ(gameClientExecutable(true), L"QuarnMain.exe");
    EXPECT_EQ(gameClientExecutable(false), L"QuarnMain.exe");
    fs::create_directory(root() / "Bin");  // no client inside: the choice does not look
    EXPECT_EQ(gameClientExecutable(true), widePath(root() / "Bin/x64/QuarnMain.exe"));
    EXPECT_EQ(gameClientExecutable(false), widePath(root() / "Bin/x86/QuarnMain.exe"));
}

}  // namespace

}  // namespace app
