#include "platform/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/odd_entries.h"
#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace {

namespace fs = std::filesystem;

TEST(Profile, LenientLookupOfOneValue) {
    const Sandbox sandbox("profile_test");
    const fs::path path = sandbox / "internal.txt";
    std::ofstream(path) << "; comment\n"
                           "a line without equals\n"
                           "[other]\nDOWNLOAD=wrong\n"
                           "[ downloadpath ]\r\n"
                           "  Download =  http://127.0.0.1:8080/seed  \r\n"
                           "DOWNLOAD=second\n"
                           "EMPTY=\n"
                           "LONG=" +
                               std::string(300, 'x') + "\n";
    const auto read = [&](const wchar_t* section, const wchar_t* key) {
        return platform::readProfileString(widePath(path), section, key, L"<none>", 255);
    };
    EXPECT_EQ(read(L"DOWNLOADPATH", L"DOWNLOAD"), L"http://127.0.0.1:8080/seed");
    EXPECT_EQ(read(L"DOWNLOADPATH", L"EMPTY"), L"");
    EXPECT_EQ(read(L"DOWNLOADPATH", L"LONG"), std::wstring(254, L'x'));
    EXPECT_EQ(read(L"DOWNLOADPATH", L"MISSING"), L"<none>");
    EXPECT_EQ(read(L"NOSECTION", L"DOWNLOAD"), L"<none>");
    EXPECT_EQ(platform::readProfileString(L"/nonexistent/internal.txt", L"DOWNLOADPATH",
                                          L"DOWNLOAD", L"", 255),
              L"");
}

// A stray byte that is not valid text costs only the name or value it sits in.
TEST(Profile, StrayBytesSpoilOnlyTheirOwnNameOrValue) {
    const Sandbox sandbox("profile_test");
    const fs::path path = sandbox / "internal.txt";
    std::ofstream(path, std::ios::binary) << "; comment \xFF\n"
                                             "[DOWNLOADPATH]\n"
                                             "URLINFO=http://a\xFF\n"
                                             "URLINFO=second\n"
                                             "DOWN\xFFLOAD=wrong\n"
                                             "DOWNLOAD=http://127.0.0.1/seed\n"
                                             "[OTHER\xFF]\n"
                                             "FILECHECK=not in DOWNLOADPATH\n";
    const auto read = [&](const wchar_t* key) {
        return platform::readProfileString(widePath(path), L"DOWNLOADPATH", key, L"<none>", 255);
    };
    EXPECT_EQ(read(L"DOWNLOAD"), L"http://127.0.0.1/seed");
    EXPECT_EQ(read(L"URLINFO"), L"<none>");    // the first match wins, and it has no text
    EXPECT_EQ(read(L"FILECHECK"), L"<none>");  // a spoilt header still ends the section
}

TEST(Profile, AnythingButARegularFileReadsLikeAMissingOne) {
    const Sandbox sandbox("profile_odd");
    const fs::path path = sandbox / "internal.txt";
    for (const auto& c : kOddEntries) {
        SCOPED_TRACE(c.name);
        if (!placeOddEntry(path, c.kind)) continue;  // cannot be shown to this process
        std::wstring value;
        EXPECT_TRUE(returnsWithoutBlocking(
            [&] {
                value = platform::readProfileString(widePath(path), L"DOWNLOADPATH", L"DOWNLOAD",
                                                    L"<none>", 255);
            },
            path));
        EXPECT_EQ(value, L"<none>");
    }
}

}  // namespace
