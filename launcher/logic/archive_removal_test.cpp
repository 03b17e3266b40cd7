#include "launcher/logic/archive_removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace logic {

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The archive's name is free as soon as remove() returns: the next step downloads an
// archive of the same name there at once, and neither removal may touch it. Once the
// run ends nothing of the removed archives is left.
TEST(ArchiveRemoval, TheNameIsFreeAtOnceAndNothingIsLeftWhenTheRunEnds) {
    Sandbox sandbox("archive_removal");
    const fs::path archive = sandbox.write("update/step.zip", std::string(1 << 20, 'a'));
    const std::wstring path = widePath(archive);
    {
        ArchiveRemoval removal;
        removal.remove(path);
        EXPECT_FALSE(fs::exists(archive));
        sandbox.write("update/step.zip", "next step");  // a later step of the same name
        removal.remove(path);
        sandbox.write("update/step.zip", "the step after");
        sandbox.write("update/other.zip", "kept");
    }
    EXPECT_EQ(readAll(archive), "the step after");
    EXPECT_EQ(readAll(sandbox / "update/other.zip"), "kept");
    EXPECT_EQ(entries(sandbox / "update"), 2u);
}

TEST(ArchiveRemoval, WhatAKilledRunLeftMovedAsideIsTakenAway) {
    Sandbox sandbox("archive_removal");
    const fs::path archive = sandbox / "update/step.zip";
    const fs::path aside = pathFromWide(removalNameFor(widePath(archive)));
    EXPECT_EQ(aside.parent_path(), archive.parent_path());
    sandbox.write(fs::relative(aside, sandbox.root()), "left by a killed run");
    sandbox.write("update/step.zip", "downloaded again");
    ArchiveRemoval removal;
    removal.removeLeftOver(widePath(archive));
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(readAll(archive), "downloaded again");
    // An archive that is not there (removed by hand) is no failure.
    removal.remove(widePath(sandbox / "update/missing.zip"));
}

}  // namespace

}  // namespace logic
