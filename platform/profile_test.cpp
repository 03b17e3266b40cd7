#include "platform/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(Profile, LenientLookupOfOneValue) {
    const fs::path path =
        fs::temp_directory_path() / ("profile_test." + std::to_string(::getpid()));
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
        return platform::readProfileString(path.wstring(), section, key, L"<none>", 255);
    };
    EXPECT_EQ(read(L"DOWNLOADPATH", L"DOWNLOAD"), L"http://127.0.0.1:8080/seed");
    EXPECT_EQ(read(L"DOWNLOADPATH", L"EMPTY"), L"");
    EXPECT_EQ(read(L"DOWNLOADPATH", L"LONG"), std::wstring(254, L'x'));
    EXPECT_EQ(read(L"DOWNLOADPATH", L"MISSING"), L"<none>");
    EXPECT_EQ(read(L"NOSECTION", L"DOWNLOAD"), L"<none>");
    EXPECT_EQ(platform::readProfileString(L"/nonexistent/internal.txt", L"DOWNLOADPATH",
                                          L"DOWNLOAD", L"", 255),
              L"");
    fs::remove(path);
}

}  // namespace
