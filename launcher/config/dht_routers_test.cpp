#include "launcher/config/dht_routers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "launcher/common/paths.h"
#include "tests/support/odd_entries.h"
#include "tests/support/scratch_installation.h"

namespace config {

namespace {

namespace fs = std::filesystem;
using Routers = std::optional<std::vector<std::string>>;

TEST(DhtRoutersText, RoutersWithTheirPortsOrNone) {
    struct Case {
        const char* text;
        Routers routers;
    };
    const Case cases[] = {
        {"", Routers(std::vector<std::string>{})},
        {"# none here\n\n", Routers(std::vector<std::string>{})},
        {"dht.example.net\n", Routers(std::vector<std::string>{"dht.example.net:6881"})},
        {"  a.example:6882 \r\n[2001:db8::1]:7000\n[::1]\n10.0.0.1",
         Routers(std::vector<std::string>{"a.example:6882", "[2001:db8::1]:7000", "[::1]:6881",
                                          "10.0.0.1:6881"})},
        {"a.example b.example\n", std::nullopt},
        {"a.example:0\n", std::nullopt},
        {"a.example:65536\n", std::nullopt},
        {"a.example:\n", std::nullopt},
        {"a.example:port\n", std::nullopt},
        {":6881\n", std::nullopt},
        {"[2001:db8::1\n", std::nullopt},
        {"[]:6881\n", std::nullopt},
        {"http://a.example/\n", std::nullopt},
        {"ok.example\n\x01\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseDhtRouters(c.text), c.routers) << c.text;
}

class DhtRoutersFile : public ScratchInstallation {
protected:
    std::wstring file() const { return common::absolutePath(kDhtRoutersFile); }
    fs::path path() const { return root() / "launcher/dht_routers.cfg"; }
};

TEST_F(DhtRoutersFile, NoFileIsTheBuildsWithoutAWordAndAFileIsRead) {
    std::string problem = "left over";
    EXPECT_EQ(readDhtRouters(file(), problem), std::nullopt);
    EXPECT_EQ(problem, "");
    write("launcher/dht_routers.cfg", "# ours\ndht.example.org:6881\n");
    EXPECT_EQ(readDhtRouters(file(), problem),
              Routers(std::vector<std::string>{"dht.example.org:6881"}));
    EXPECT_EQ(problem, "");
}

// Whatever stands there that is not such a file leaves the build's routers, is said, and
// is left alone.
TEST_F(DhtRoutersFile, AnythingElseIsTheBuildsAndSaysWhy) {
    write("launcher/real.cfg", "dht.example.org\n");
    struct Case {
        const char* name;
        std::function<bool()> place;
    };
    const Case cases[] = {
        {"garbage", [&] { return write("launcher/dht_routers.cfg", "dht please, fast\n"), true; }},
        {"a huge file",
         [&] {
             return write("launcher/dht_routers.cfg", std::string(8192, '#') + "\nok.example\n"),
                    true;
         }},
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
        Routers routers{{"x:1"}};
        EXPECT_TRUE(
            returnsWithoutBlocking([&] { routers = readDhtRouters(file(), problem); }, path()))
            << c.name;
        EXPECT_EQ(routers, std::nullopt) << c.name;
        EXPECT_NE(problem, "") << c.name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(path()))) << c.name << " was removed";
    }
}

}  // namespace

}  // namespace config
