#include "archive/entry_path.h"

#include <gtest/gtest.h>

namespace {

TEST(PathInsideDestination, KeepsInsideNamesAndRefusesEscapes) {
    struct Case {
        const char* name;
        const char* expected;  // null: refused
    };
    const Case cases[] = {
        {"data/file.bin", "data/file.bin"},
        {"data\\sub\\file.bin", "data/sub/file.bin"},  // made on Windows
        {"./a//b/./c", "a/b/c"},
        {"dir/", "dir"},
        {"./", ""},  // the destination itself
        {"", ""},
        {"..", nullptr},
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a/../b", nullptr},  // harmless, but no ".." is ever needed
        {"..\\x", nullptr},
        {"a\\..\\..\\x", nullptr},
        {"/etc/passwd", nullptr},
        {"\\server\\share\\x", nullptr},
        {"C:/Windows/x", nullptr},
        {"c:x", nullptr},
        {"...", "..."},  // an odd but ordinary name
        {"a..b/..c", "a..b/..c"},
    };
    for (const Case& c : cases) {
        const auto path = unpack::pathInsideDestination(c.name);
        if (c.expected) {
            EXPECT_EQ(path, std::optional<std::string>(c.expected)) << c.name;
        } else {
            EXPECT_EQ(path, std::nullopt) << c.name;
        }
    }
}

TEST(FileMask, MatchesLikeWindowsWildcards) {
    struct Case {
        const char* name;
        const char* mask;
        bool selected;
    };
    const Case cases[] = {
        {"README", "*.*", true},  // every file, dotless ones included
        {"game.dat", "*.*", true},    {"game.dat", "", true},
        {"game.DAT", "*.dat", true},  {"game.dat.bak", "*.dat", false},
        {"game.dat", "g?me.*", true}, {"gme.dat", "g?me.*", false},
        {"a.b.c", "*.*.c", true},     {"abc", "a*b*c*", true},
        {"abd", "a*c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unpack::matchesFileMask(c.name, c.mask), c.selected) << c.name << " ~ " << c.mask;
    }
}

}  // namespace
