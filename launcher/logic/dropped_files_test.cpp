#include "launcher/logic/dropped_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/config/file_drops.h"
#include "tests/support/sandbox.h"
#include "tests/support/ui_recorder.h"

namespace logic {

namespace {

namespace fs = std::filesystem;

// Only the stated bytes are read; each version's paths come back in the list's order.
TEST(DroppedFiles, OnlyTheStatedListIsRead) {
    const std::string text =
        config::drops::renderText({{4, "data/old.pak"}, {4, "maps/gone.txt"}, {7, "Bin/old.dll"}});
    const config::release::StatedFile stated{text.size(), config::release::sha256Hex(text)};
    std::string problem;
    const auto drops = readDroppedFiles(text, stated, problem);
    ASSERT_TRUE(drops) << problem;
    EXPECT_EQ(*drops,
              (DropsByVersion{{4, {"data/old.pak", "maps/gone.txt"}}, {7, {"Bin/old.dll"}}}));

    std::string swapped = text;
    swapped[swapped.find("old.pak")] = 'n';  // the same size, another file
    EXPECT_FALSE(readDroppedFiles(swapped, stated, problem));
    EXPECT_NE(problem.find("not the one the release statement states"), std::string::npos);
    const std::string junk = "quarn file drops 1\ndrop 4 ../up\n";
    EXPECT_FALSE(readDroppedFiles(junk, {junk.size(), config::release::sha256Hex(junk)}, problem));
}

// What the list names goes (a link as the link); a folder, the link's target, what
// the list does not name, and whatever a path outside the installation names, stay.
TEST(DroppedFiles, OnlyTheNamedFilesBelowTheInstallationGo) {
    Sandbox sandbox{"dropped_files_test"};
    const fs::path game = sandbox / "game";
    sandbox.write("game/data/old.pak", "old");
    sandbox.write("game/data/keep.pak", "keep");
    sandbox.write("game/data/now a folder/inside", "x");
    sandbox.write("outside.txt", "not the game's");
    sandbox.write("target.txt", "a link's target");
    // Links where the system has them (not under every Windows account).
    std::error_code noLinks;
    fs::create_symlink(sandbox / "target.txt", game / "data/link.txt", noLinks);
    fs::permissions(game / "data/old.pak", fs::perms::owner_read);
    const fs::path previous = fs::current_path();
    fs::current_path(game);
    RecordingHandler ui;
    removeDroppedFiles(ui, 3,
                       {"data/old.pak", "data/link.txt", "data/now a folder", "data/never.pak",
                        "../outside.txt", "never/a/folder.pak"});
    fs::current_path(previous);

    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "data/old.pak")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "data/link.txt")));
    EXPECT_TRUE(fs::exists(sandbox / "target.txt"));
    EXPECT_TRUE(fs::exists(game / "data/keep.pak"));
    EXPECT_TRUE(fs::exists(game / "data/now a folder/inside"));
    EXPECT_TRUE(fs::exists(sandbox / "outside.txt"));
    std::vector<std::string> expected{
        "file removed : data/old.pak (version 3 no longer has it)",
        "file removed : data/link.txt (version 3 no longer has it)",
        "dropped file kept : data/now a folder : a folder stands at its name"};
    if (noLinks) expected.erase(expected.begin() + 1);
    EXPECT_EQ(ui.log().logLines(), expected);
}

}  // namespace

}  // namespace logic
