/*
 * Checks that a sandbox's folder carries the scratch letters, differs from a second one of the
 * same purpose, and vanishes although folders inside it were locked.
 */
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/scratch_letters.h"

namespace {

namespace fs = std::filesystem;

TEST(Sandbox, NamedOutsideAsciiAndGoneWithWhatATestLockedInside) {
    auto sandbox = std::make_unique<Sandbox>("sandbox_test");
    const fs::path root = sandbox->root();
    EXPECT_NE(root.filename().string().find(scratchFolderLetters()), std::string::npos);
    EXPECT_TRUE(fs::is_directory(root));

    const fs::path locked = sandbox->write("locked/inner/file", "x").parent_path().parent_path();
    // The inner folder comes first: without search rights on the outer one its path is out of
    // reach.
    fs::permissions(locked / "inner", fs::perms::none);
    fs::permissions(locked, fs::perms::owner_read);  // not even searchable
    Sandbox other("sandbox_test");
    EXPECT_NE(other.root(), root);

    sandbox.reset();
    EXPECT_FALSE(fs::exists(root));
}

}  // namespace
