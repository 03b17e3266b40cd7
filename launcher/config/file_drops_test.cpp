#include "launcher/config/file_drops.h"

#include <gtest/gtest.h>

namespace config::drops {

namespace {

TEST(FileDrops, RenderedListsReadBackSortedByVersionThenPath) {
    const std::vector<Drop> drops{{7, "Bin/old.dll"},
                                  {4, "maps/gone/read me \xEA\xB0\x80.txt"},
                                  {4, "data/old.pak"},
                                  {10, "a"}};
    const std::string text = renderText(drops);
    EXPECT_EQ(text,
              "quarn file drops 1\n"
              "drop 4 data/old.pak\n"
              "drop 4 maps/gone/read me \xEA\xB0\x80.txt\n"
              "drop 7 Bin/old.dll\n"
              "drop 10 a\n");
    std::string problem;
    const auto back = parse(text, problem);
    ASSERT_TRUE(back) << problem;
    ASSERT_EQ(back->size(), 4u);
    EXPECT_EQ((*back)[0], (Drop{4, "data/old.pak"}));
    EXPECT_EQ((*back)[3], (Drop{10, "a"}));

    const auto none = parse(renderText({}), problem);
    ASSERT_TRUE(none) << problem;
    EXPECT_TRUE(none->empty());
}

// Every path that could reach outside the installation, or be read two ways.
TEST(FileDrops, PathsThatNameNothingBelowTheInstallationAreRefused) {
    for (const char* path : {"", "/etc/passwd", "../up", "a/../../up", "a/./b", "a//b", "a/",
                             "C:/Windows/x", "a\\..\\b", "stream.txt:hidden", "a\nb", "."}) {
        EXPECT_FALSE(usablePath(path)) << path;
        EXPECT_TRUE(renderText({{1, path}}).empty()) << path;
        std::string problem;
        EXPECT_FALSE(parse("quarn file drops 1\ndrop 1 " + std::string(path) + "\n", problem))
            << path;
    }
    EXPECT_TRUE(usablePath("..a/b.. c/...x"));
    EXPECT_FALSE(usablePath(std::string(kMaxPathSize + 1, 'a')));
    EXPECT_TRUE(usablePath(std::string(kMaxPathSize, 'a')));
}

TEST(FileDrops, TextsOfAnotherFormAreRefused) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"", "empty"},
        {"quarn file drops 2\n", "line 1: not a list"},
        {"quarn file drops 1", "line 1: it does not end"},
        {"quarn file drops 1\ndrop 1 a", "line 2: it does not end"},
        {"quarn file drops 1\r\ndrop 1 a\r\n", "line 1: not a list"},
        {"quarn file drops 1\nfile 1 a\n", "line 2: not a drop line"},
        {"quarn file drops 1\ndrop 0 a\n", "line 2: no version"},
        {"quarn file drops 1\ndrop 01 a\n", "line 2: no version"},
        {"quarn file drops 1\ndrop -1 a\n", "line 2: no version"},
        {"quarn file drops 1\ndrop 99999999999 a\n", "line 2: no version"},
        {"quarn file drops 1\ndrop 1\n", "line 2: no version"},
        {"quarn file drops 1\ndrop 2 a\ndrop 1 b\n", "line 3: out of order"},
        {"quarn file drops 1\ndrop 1 b\ndrop 1 a\n", "line 3: out of order"},
        {"quarn file drops 1\ndrop 1 a\ndrop 1 a\n", "line 3: out of order or twice"},
        {"quarn file drops 1\n\n", "line 2: not a drop line"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(parse(c.text, problem)) << c.text;
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.text << " gave " << problem;
    }
    EXPECT_TRUE(renderText({{1, "a"}, {1, "a"}}).empty());
    EXPECT_TRUE(renderText({{0, "a"}}).empty());
}

}  // namespace

}  // namespace config::drops
