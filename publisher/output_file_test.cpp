#include "publisher/output_file.h"

#include <sys/stat.h>

#include <fstream>

#include "publisher/test_support.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

TEST(OutputFileTest, ReplacesRegularFilesOnlyAndLeavesOtherKindsAlone) {
    const fs::path dir = fs::temp_directory_path() / ("output-file-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::ofstream(dir / "old") << "old";
    fs::create_symlink("/dev/null", dir / "to-null");
    std::string error;
    EXPECT_TRUE(writeFileAtomically(dir / "old", "new", error)) << error;
    EXPECT_TRUE(writeFileAtomically(dir / "fresh", "new", error)) << error;
    for (const char* name : {"folder", "pipe", "to-null"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(writeFileAtomically(dir / name, "new", error));
        EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_symlink(dir / "to-null"));
    EXPECT_TRUE(fs::is_character_file(dir / "to-null"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 5u);  // no temporary left behind
    fs::remove_all(dir);
}

}  // namespace
}  // namespace publisher
