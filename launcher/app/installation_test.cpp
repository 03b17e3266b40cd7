#include "launcher/app/installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/encoding.h"
#include "tests/support/sandbox.h"

namespace app {

namespace {

namespace fs = std::filesystem;

std::wstring wide(const fs::path& path) {
    return platform::wideFromNarrow(path.string());
}

// Two games on one machine update at once: each installation has a mutex of its own, the
// same whichever way its folder is spelled.
TEST(UpdaterMutexName, OneNamePerInstallationFolder) {
    Sandbox sandbox("mutex-name");
    fs::create_directories(sandbox / "one/launcher");
    fs::create_directories(sandbox / "two/launcher");
    std::vector<fs::path> spellings{sandbox / "one/", sandbox / "two/../one",
                                    sandbox / "./one/launcher/.."};
    std::error_code noLinks;  // not every system lets a test make one
    fs::create_directory_symlink(sandbox / "one", sandbox / "link-to-one", noLinks);
    if (!noLinks) spellings.push_back(sandbox / "link-to-one");

    const std::wstring one = updaterMutexName(wide(sandbox / "one"));
    for (const fs::path& spelling : spellings) {
        EXPECT_EQ(updaterMutexName(wide(spelling)), one) << spelling;
    }
    EXPECT_NE(updaterMutexName(wide(sandbox / "two")), one);
    // Letter case: one folder where the file system folds it (Windows), else another.
    EXPECT_EQ(updaterMutexName(wide(sandbox / "ONE")) == one, fs::exists(sandbox / "ONE"));

    // "QuarnUpdate-" and 32 hex digits: a plain file name and kernel object name.
    ASSERT_EQ(one.size(), 12u + 32u);
    EXPECT_EQ(one.substr(0, 12), L"QuarnUpdate-");
    EXPECT_EQ(one.find_first_not_of(L"0123456789abcdef", 12), std::wstring::npos);
}

TEST(InstallationProblem, NamesTheFolderAndWhatWasExpected) {
    Sandbox sandbox("installation");
    fs::create_directories(sandbox / "game/launcher");
    sandbox.write("game/launcher/update.cfg", "<info/>");
    sandbox.write("file-named-launcher/launcher", "");
    fs::create_directory(sandbox / "empty");

    EXPECT_EQ(installationProblem(wide(sandbox / "game")), "");
    const struct {
        fs::path folder;
        std::string says;
    } cases[] = {
        {sandbox / "game/launcher",
         "(it looks like the launcher/ folder of one: start the "
         "launcher from the folder above it)"},
        {sandbox / "empty",
         "; start the launcher from the game's installation folder, the one "
         "that holds launcher/update.cfg"},
        {sandbox / "file-named-launcher", "; start the launcher"},
        {"/", "; start the launcher"},
    };
    for (const auto& c : cases) {
        const std::string problem = installationProblem(wide(c.folder));
        EXPECT_TRUE(problem.starts_with(c.folder.string() +
                                        " is not a game installation: it has no launcher/ folder"))
            << problem;
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    }
}

}  // namespace

}  // namespace app
