#include "launcher/config/speed_limit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/common/paths.h"
#include "tests/support/odd_entries.h"
#include "tests/support/scratch_installation.h"

namespace config {

namespace {

namespace fs = std::filesystem;

TEST(SpeedLimitText, TakesOneLineOfTwoNumbersOnly) {
    struct Case {
        const char* text;
        std::optional<SpeedLimit> limit;
    };
    const Case cases[] = {
        {"2097152 0\n", SpeedLimit{2097152, 0}},
        {"0 0", SpeedLimit{0, 0}},
        {"5 7\r\n", SpeedLimit{5, 7}},
        {"18446744073709551615 1\n", SpeedLimit{18446744073709551615ULL, 1}},
        {"18446744073709551616 1\n", std::nullopt},  // past 64 bits
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"2097152\n", std::nullopt},
        {"2097152 0\n\n", std::nullopt},
        {"2097152  0\n", std::nullopt},
        {" 2097152 0\n", std::nullopt},
        {"-1 0\n", std::nullopt},
        {"+1 0\n", std::nullopt},
        {"2 MiB 0\n", std::nullopt},
        {"1 2 3\n", std::nullopt},
        {"0x10 0\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseSpeedLimit(c.text), c.limit) << c.text;
    const SpeedLimit limit{1 << 21, 3};
    EXPECT_EQ(parseSpeedLimit(renderSpeedLimit(limit)), limit);
}

class SpeedLimitFile : public ScratchInstallation {
protected:
    std::wstring file() const { return common::absolutePath(kSpeedLimitFile); }
    fs::path path() const { return root() / "launcher/speed_limit.cfg"; }
};

TEST_F(SpeedLimitFile, AMissingFileIsNoLimitWithoutAWord) {
    std::string problem = "left over";
    EXPECT_EQ(readSpeedLimit(file(), problem), SpeedLimit{});
    EXPECT_EQ(problem, "");
}

TEST_F(SpeedLimitFile, WrittenInOneStepAndReadBack) {
    write("launcher/keep", "");
    const SpeedLimit limit{2 << 20, 0};
    ASSERT_TRUE(writeSpeedLimit(file(), limit));
    std::string problem;
    EXPECT_EQ(readSpeedLimit(file(), problem), limit);
    EXPECT_EQ(problem, "");
    // No temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "launcher"), {}), 2);
}

// Whatever stands there that is not such a file is no limit, is said, and is left alone.
TEST_F(SpeedLimitFile, AnythingElseIsNoLimitAndSaysWhy) {
    write("launcher/real.cfg", "1048576 0\n");
    struct Case {
        const char* name;
        std::function<bool()> place;
    };
    const Case cases[] = {
        {"garbage", [&] { return write("launcher/speed_limit.cfg", "fast please\n"), true; }},
        {"a huge file",
         [&] { return write("launcher/speed_limit.cfg", std::string(1 << 20, '1')), true; }},
        {"a link to a good file",
         [&] {
             std::error_code error;  // a system without links skips the case
             fs::create_symlink(root() / "launcher/real.cfg", path(), error);
             return !error;
         }},
        {"a folder", [&] { return placeOddEntry(path(), OddEntry::directory); }},
        {"a FIFO", [&] { return placeOddEntry(path(), OddEntry::fifo); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(path());
        if (!c.place()) continue;
        std::string problem;
        SpeedLimit limit{1, 1};
        EXPECT_TRUE(
            returnsWithoutBlocking([&] { limit = readSpeedLimit(file(), problem); }, path()))
            << c.name;
        EXPECT_EQ(limit, SpeedLimit{}) << c.name;
        EXPECT_NE(problem, "") << c.name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(path()))) << c.name << " was removed";
    }
}

}  // namespace

}  // namespace config
