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
        {"...", "..."},  // an odd name; windowsNameProblem refuses it
        {"\\\\server\\share\\x", nullptr},
        {"\\\\?\\C:\\x", nullptr},
        {"\\\\.\\COM1", nullptr},
        {"//?/C:/x", nullptr},
        {"Z:", nullptr},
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

// Paths inside the destination that Windows would write as another file or not at all.
TEST(WindowsNameProblem, RefusesDevicesDroppedEndsAndForbiddenCharactersInAnyComponent) {
    const char* const device = "its name is a Windows device";
    const char* const dropped = "its name ends in a dot or blank, which Windows drops";
    const char* const character = "its name holds a character Windows does not allow";
    struct Case {
        const char* path;
        const char* problem;  // null: fine
    };
    const Case cases[] = {
        {"data/game.dat", nullptr},
        {"CON", device},
        {"con", device},
        {"data/nUl", device},
        {"AUX.txt", device},
        {"prn.tar.gz", device},
        {"NUL .txt", device},  // blanks before the extension count for nothing
        {"lpt5/readme.txt", device},
        {"COM9", device},
        {"com\xC2\xB9.log", device},  // COM with superscript one
        {"CONIN$", device},
        {"conout$.dat", device},
        {"COM0", nullptr},
        {"COM10", nullptr},
        {"LPT", nullptr},
        {"CONSOLE", nullptr},
        {"nul_file", nullptr},
        {"auxiliary", nullptr},
        {"xCON", nullptr},
        {"file.", dropped},
        {"file ", dropped},
        {"dir./file", dropped},
        {"...", dropped},
        {"data/NUL.", dropped},  // either reason is a refusal
        {".hidden", nullptr},
        {"a b/c d.txt", nullptr},
        {"file.txt:stream", character},
        {"a<b", character},
        {"a>b", character},
        {"a\"b", character},
        {"a|b", character},
        {"what?", character},
        {"*.dat", character},
        {"tab\there", character},
        {"\x7f-is-allowed", nullptr},
        {"donn\xC3\xA9"
         "es/\xED\x8C\x8C\xEC\x9D\xBC.txt",
         nullptr},
    };
    for (const Case& c : cases) {
        const char* problem = unpack::windowsNameProblem(c.path);
        EXPECT_EQ(problem ? std::string(problem) : "", c.problem ? std::string(c.problem) : "")
            << c.path;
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
