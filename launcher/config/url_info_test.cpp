#include "launcher/config/url_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/odd_entries.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;

class UrlInfoFile : public ::testing::Test {
protected:
    std::optional<std::vector<UpdateEntry>> read(const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
        return readUrlInfo(path.string());
    }
    Sandbox sandbox{"urlinfo_test"};
    const fs::path path = sandbox / "urlinfo.txt";
};

TEST(IniInteger, WholeTrimmedDecimalWithOptionalSign) {
    const std::pair<const char*, int> cases[] = {
        {"5", 5},           {" 7\t", 7},
        {"+3", 3},          {"-2", -2},
        {"1x", -9},         {"", -9},
        {"x", -9},          {"0x10", -9},
        {"1 2", -9},        {"+-5", -9},
        {"--5", -9},        {"+", -9},
        {"-", -9},          {"2147483647", 2147483647},
        {"2147483648", -9}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(iniInteger(text, -9), expected) << text;
}

TEST_F(UrlInfoFile, StepsComeInFileOrderWithDefaultsForMissingKeys) {
    const auto entries = read(
        "[updateinfo]\nupdateindex = 3\n"
        "[1]\nversion=5\ntorrenturl=/t/5.torrent\nfileurl=/f/5.zip\nsubfileurl=s\nvalidation=AAA=\n"
        "[2]\nversion = 3\ntorrenturl = /t/3.torrent\n"
        "[7]\nversion=99\n");  // beyond updateindex: ignored
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].version, 5);
    EXPECT_EQ((*entries)[0].torrenturl, L"/t/5.torrent");
    EXPECT_EQ((*entries)[0].fileurl, L"/f/5.zip");
    EXPECT_EQ((*entries)[0].subfileurl, L"s");
    EXPECT_EQ((*entries)[0].validation, L"AAA=");
    EXPECT_EQ((*entries)[1].version, 3);
    EXPECT_EQ((*entries)[1].torrenturl, L"/t/3.torrent");
    EXPECT_EQ((*entries)[1].fileurl, L"");
    EXPECT_EQ((*entries)[2].version, 0);  // section 3 missing: a record with defaults
    EXPECT_EQ((*entries)[2].torrenturl, L"");
}

TEST_F(UrlInfoFile, NoStepsForMissingOrNonPositiveIndex) {
    for (const char* text : {"", "[updateinfo]\n", "[updateinfo]\nupdateindex=0\n",
                             "[updateinfo]\nupdateindex=-4\n[1]\nversion=1\n",
                             "[updateinfo]\nupdateindex=two\n[1]\nversion=1\n",
                             "[UpdateInfo]\nupdateindex=1\n[1]\nversion=1\n"}) {
        const auto entries = read(text);
        ASSERT_TRUE(entries) << text;
        EXPECT_TRUE(entries->empty()) << text;
    }
}

TEST_F(UrlInfoFile, MalformedOrOversizedFileIsRejected) {
    for (const char* text : {
             "[updateinfo]\nupdateindex=1\nthis line has no equals sign\n",
             "[updateinfo]\nupdateindex=1\nupdateindex=2\n",                   // duplicate key
             "[updateinfo]\nupdateindex=1\n[1]\nversion=1\n[1]\nversion=2\n",  // duplicate section
             "<html><body>502 Bad Gateway</body></html>\n",                    // junk served as 200
             "[updateinfo\nupdateindex=1\n",
             "[updateinfo]\nupdateindex=2147483647\n",
         }) {
        EXPECT_FALSE(read(text)) << text;
    }
    EXPECT_FALSE(readUrlInfo("/nonexistent/urlinfo_new.ini"));
}

TEST_F(UrlInfoFile, ALineLongerThanAnyAddressOrCheckValueRefusesTheList) {
    const std::string head = "[updateinfo]\nupdateindex=1\n[1]\nversion=1\n";
    const std::string atLimit = "validation=" + std::string(kMaxUrlInfoLine - 11, 'A');
    const auto entries = read(head + atLimit + "\n");
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->front().validation.size(), kMaxUrlInfoLine - 11);

    std::ofstream(path, std::ios::binary) << head << atLimit << "A\n";
    std::string problem;
    EXPECT_FALSE(readUrlInfo(path.string(), &problem));
    EXPECT_EQ(problem, "line 5 is longer than 4096 bytes");
}

TEST_F(UrlInfoFile, IndexAtTheBoundIsAccepted) {
    const auto entries =
        read("[updateinfo]\nupdateindex=" + std::to_string(kMaxUpdateSteps) + "\n");
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), static_cast<std::size_t>(kMaxUpdateSteps));
}

TEST_F(UrlInfoFile, AnythingButARegularFileCannotBeRead) {
    for (const auto& c : kOddEntries) {
        SCOPED_TRACE(c.name);
        if (!placeOddEntry(path, c.kind)) continue;
        std::optional<std::vector<UpdateEntry>> entries = std::vector<UpdateEntry>{};
        EXPECT_TRUE(returnsWithoutBlocking([&] { entries = readUrlInfo(path.string()); }, path));
        EXPECT_FALSE(entries);
    }
}

TEST_F(UrlInfoFile, StrayByteCostsOnlyItsValue) {
    const auto entries = read(
        "; \xFF\n[updateinfo]\nupdateindex=1\n"
        "[1]\nversion=4\ntorrenturl=/t/4\xFF.torrent\nfileurl=/f/4.zip\n");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().version, 4);
    EXPECT_EQ(entries->front().torrenturl, L"");
    EXPECT_EQ(entries->front().fileurl, L"/f/4.zip");
}

}  // namespace
