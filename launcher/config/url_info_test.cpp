/*
 * Tests the step list reader on good, damaged and oversized lists. The UrlInfoFile fixture writes
 * each text to a file in a sandbox directory and reads it back through readUrlInfo, while the
 * plain tests call iniInteger and readUrlInfoText directly. Throughout, a list without steps (a
 * value holding an empty vector) is kept apart from a refused list (no value). The prefix test
 * ties the two readers together by demanding the same steps and the same problem text from both.
 */
#include "launcher/config/url_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "tests/support/odd_entries.h"
#include "tests/support/sandbox.h"

namespace config {

namespace {

namespace fs = std::filesystem;

class UrlInfoFile : public ::testing::Test {
protected:
    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before readUrlInfo opens it. Binary mode keeps "\r\n" and stray bytes as given.
    std::optional<std::vector<UpdateEntry>> read(const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
        return readUrlInfo(path.string());
    }
    Sandbox sandbox{"urlinfo_test"};
    // Must stay below `sandbox`, because members are initialised in the order they are declared
    // and this one is built from it.
    const fs::path path = sandbox / "urlinfo.txt";
};

// The fallback is -9, which no valid case here yields, so a result of -9 can only mean the text
// was refused.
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

// Section 1 writes its keys without blanks around "=" and section 2 with them, so both spellings
// are covered.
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

// Each text is a well-formed list that yields zero steps, so a value must come back. The last one
// shows that section names are case-sensitive: "UpdateInfo" is not "updateinfo", and its index
// goes unseen.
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

// All but the last text break the INI rules. The last is well-formed, but its index is above
// kMaxUpdateSteps and must be refused before any memory is reserved for it.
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
    // "validation=" takes 11 bytes, so 4085 letters bring the line to exactly 4096; the line break
    // does not count.
    const std::string atLimit = "validation=" + std::string(kMaxUrlInfoLine - 11, 'A');
    const auto entries = read(head + atLimit + "\n");
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->front().validation.size(), kMaxUrlInfoLine - 11);

    std::ofstream(path, std::ios::binary) << head << atLimit << "A\n";
    std::string problem;
    EXPECT_FALSE(readUrlInfo(path.string(), &problem));
    EXPECT_EQ(problem, "line 5 is longer than 4096 bytes");
}

// No step sections are given, so all 100000 records are made of defaults. One step more would be
// refused.
TEST_F(UrlInfoFile, IndexAtTheBoundIsAccepted) {
    const auto entries =
        read("[updateinfo]\nupdateindex=" + std::to_string(kMaxUpdateSteps) + "\n");
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), static_cast<std::size_t>(kMaxUpdateSteps));
}

TEST_F(UrlInfoFile, AnythingButARegularFileCannotBeRead) {
    for (const auto& c : kOddEntries) {
        SCOPED_TRACE(c.name);
        // An entry that could not be set up is skipped rather than counted as a failure.
        if (!placeOddEntry(path, c.kind)) continue;
        // Starts out holding a value, so the check below passes only if the call really ran and
        // answered with a refusal.
        std::optional<std::vector<UpdateEntry>> entries = std::vector<UpdateEntry>{};
        EXPECT_TRUE(returnsWithoutBlocking([&] { entries = readUrlInfo(path.string()); }, path));
        EXPECT_FALSE(entries);
    }
}

// The stray byte appears twice: in a comment line, where it costs nothing, and in torrenturl,
// which falls back to empty while its neighbours in the same section survive.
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

// Every cut of a valid list: refused, or steps that agree with the whole list as far as
// the cut reached, and the same answer from the file reader as from the text reader.
TEST_F(UrlInfoFile, EveryPrefixIsRefusedOrAgreesWithTheWholeList) {
    const std::string whole =
        "; steps\r\n[updateinfo]\r\nupdateindex = 2\r\n"
        "[1]\r\nversion=2\r\ntorrenturl=/t/2.torrent\r\nfileurl=/f/2.zip\r\n"
        "subfileurl=/s/2.zip\r\nvalidation=QUJD\r\n"
        "[2]\r\nversion = 3\r\ntorrenturl = /t/3.torrent\r\n";
    const auto all = readUrlInfoText(whole);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[1].torrenturl, L"/t/3.torrent");

    // An empty value is a prefix of every string, so a key the cut never reached passes too.
    const auto startsAs = [](const std::wstring& cut, const std::wstring& full) {
        return full.compare(0, cut.size(), cut) == 0;
    };
    // Stops short of the full length: the whole list was checked above, and only true cuts are of
    // interest here.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        const std::string prefix = whole.substr(0, length);
        std::string textProblem, fileProblem;
        const auto fromText = readUrlInfoText(prefix, &textProblem);
        // Truncation matters because the same file is rewritten for each length.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << prefix;
        const auto fromFile = readUrlInfo(path.string(), &fileProblem);
        ASSERT_EQ(fromText.has_value(), fromFile.has_value());
        EXPECT_EQ(textProblem, fileProblem);
        // Many cuts are refused, for example one that ends inside a key name and so leaves a line
        // without "=".
        if (!fromText) continue;
        // A cut before "updateindex" was read whole may give 0 steps or lose the index;
        // a digit cut off gives fewer steps, never more.
        ASSERT_LE(fromText->size(), all->size());
        for (std::size_t i = 0; i < fromText->size(); ++i) {
            const UpdateEntry& cut = (*fromText)[i];
            const UpdateEntry& full = (*all)[i];
            const UpdateEntry& read = (*fromFile)[i];
            EXPECT_EQ(
                std::tie(cut.version, cut.torrenturl, cut.fileurl, cut.subfileurl, cut.validation),
                std::tie(read.version, read.torrenturl, read.fileurl, read.subfileurl,
                         read.validation));
            // Holds because both versions have one digit: a cut leaves either nothing, read as 0,
            // or the whole number. A version such as 12 could be cut to 1 and would fail here.
            EXPECT_TRUE(cut.version == 0 || cut.version == full.version);
            EXPECT_TRUE(startsAs(cut.torrenturl, full.torrenturl));
            EXPECT_TRUE(startsAs(cut.fileurl, full.fileurl));
            EXPECT_TRUE(startsAs(cut.subfileurl, full.subfileurl));
            EXPECT_TRUE(startsAs(cut.validation, full.validation));
        }
    }
}

TEST(UrlInfoText, TheSameRulesAsTheFileReader) {
    std::string problem;
    EXPECT_FALSE(readUrlInfoText("[updateinfo]\nupdateindex=1\n[1]\nno equals\n", &problem));
    EXPECT_EQ(problem, "line 4 breaks the INI rules");
    EXPECT_FALSE(readUrlInfoText("[1]\nversion=1\n[1]\nversion=2\n", &problem));
    EXPECT_EQ(problem, "it names a section or a key twice");
    // This line also lacks "=", yet the length is what gets reported.
    EXPECT_FALSE(readUrlInfoText(std::string(kMaxUrlInfoLine + 1, 'a'), &problem));
    EXPECT_EQ(problem, "line 1 is longer than 4096 bytes");
    const auto none = readUrlInfoText("");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace

}  // namespace config
