// The launcher's command line: what starts it, what answers and ends, what is refused.
#include "launcher/app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "launcher/app/launcher_version.h"

namespace app {

namespace {

// Builds the argument vector as main receives it, program name first. The pointers lead into the
// strings of the by-value parameter, which live until the call has returned; the result holds its
// own copy of the text.
CommandLine read(std::vector<std::string> arguments) {
    std::vector<char*> argv{const_cast<char*>("launcher")};
    for (auto& argument : arguments) argv.push_back(argument.data());
    // The closing null is not counted: one argument makes three entries and an argc of 2.
    argv.push_back(nullptr);
    return readCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(CommandLine, StartArgumentRunsAndTheOthersAnswerOrAreRefused) {
    EXPECT_EQ(read({"quarn"}).request, StartRequest::Run);
    EXPECT_EQ(read({"quarn", "user/token"}).request, StartRequest::Run);
    EXPECT_EQ(read({"--version"}).text, std::string("launcher ") + kLauncherVersion + "\n");
    const CommandLine help = read({"--help"});
    EXPECT_EQ(help.request, StartRequest::ShowHelp);
    EXPECT_TRUE(help.text.starts_with("Usage: launcher quarn [launch-argument]\n")) << help.text;
    // The library is expected under its Linux file name.
    EXPECT_NE(help.text.find("libUI.so"), std::string::npos) << help.text;
    EXPECT_NE(help.text.find("sit in its launcher/ folder."), std::string::npos) << help.text;

    const struct {
        std::vector<std::string> arguments;
        std::string says;
    } refused[] = {
        {{}, "launcher: the start argument is missing; run it as: launcher quarn"},
        {{"Quarn"}, "launcher: \"Quarn\" is not the start argument; run it as: launcher quarn"},
        {{""}, "launcher: \"\" is not the start argument"},
        {{"-v"}, "launcher: \"-v\" is not the start argument"},
        // Control characters never reach the terminal.
        {{"a\x1b[2Jb\n"}, "launcher: \"a?[2Jb?\" is not the start argument"},
    };
    // The expected texts are prefixes, so most rows leave the advice at the end unchecked. The row
    // without arguments reaches the reader with an argc of 1.
    for (const auto& c : refused) {
        const CommandLine line = read(c.arguments);
        EXPECT_EQ(line.request, StartRequest::Refuse) << c.says;
        EXPECT_TRUE(line.text.starts_with(c.says)) << line.text;
        EXPECT_EQ(line.text.find('\n'), std::string::npos) << line.text;  // one line
    }
    // The 5000 characters shrink to 80 and three dots, which with the fixed text around them makes
    // 233. The limit leaves room for rewording but fails if the cut is lost.
    EXPECT_LT(read({std::string(5000, 'x')}).text.size(), 300u);
}

}  // namespace

}  // namespace app
