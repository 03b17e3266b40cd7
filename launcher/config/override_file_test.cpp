/*
 * Checks the address builders and the update switch against a data/internal.txt that a test
 * writes, spoils or leaves out. The slashes tell the outcomes apart: "/pds/t" means no usable
 * file, "/pds//t" a readable file without the key, and the override's own address a value that was
 * found. The repair address has no such mark, because fileCheckUrl adds no slash of its own.
 * Nothing is cached between calls, so a test may change the file halfway and go on with the same
 * servers.
 */
#include "launcher/config/override_file.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/odd_entries.h"
#include "tests/support/scratch_installation.h"

namespace config {

namespace {

class OverrideFile : public ScratchInstallation {
protected:
    // Passed to the address functions explicitly, so the results do not depend on
    // LauncherOption::instance(). The two hosts differ, so swapping first and second would show in
    // a comparison.
    LauncherOption servers() const {
        LauncherOption option;
        option.firstServer = L"http://one.example";
        option.secondServer = L"http://two.example";
        return option;
    }
    // A later call in the same test has to replace the earlier content: the loops below write one
    // variant after another under the same name.
    void internal(const std::string& content) { write("data/internal.txt", content); }
};

TEST_F(OverrideFile, WithoutTheFileBuiltInAddressesGetOneSlash) {
    const auto s = servers();
    EXPECT_EQ(downloadUrls(L"a.torrent", s).first, L"http://one.example/pds/a.torrent");
    EXPECT_EQ(downloadUrls(L"a.torrent", s).second, L"http://two.example/pds/a.torrent");
    EXPECT_EQ(urlInfoUrls(L"urlinfo_new.ini", s).first,
              L"http://one.example/Update/Files/pure/urlinfo_new.ini");
    EXPECT_EQ(launcherUrls(L"quarn.exe", s).second,
              L"http://two.example/Update/Files_2/pure/quarn.exe");
    // The repair address is a single string built on secondServer alone; firstServer plays no part
    // in it.
    EXPECT_EQ(fileCheckUrl(L"data/x.pak", s), L"http://two.example/pds/Real/data/x.pak");
    EXPECT_TRUE(launcherUpdateEnabled());
}

TEST_F(OverrideFile, AReadableFileWithoutTheKeyDoublesTheSlash) {
    internal("[LAUNCHER_UPDATE]\nUSE=0\n");
    const auto s = servers();
    EXPECT_FALSE(launcherUpdateEnabled());
    // "/pds/" brings its own closing slash and pairFor adds another once the file has been read,
    // whether or not the key was found: "/pds/" + "/" + "a.torrent".
    EXPECT_EQ(downloadUrls(L"a.torrent", s).first, L"http://one.example/pds//a.torrent");
    EXPECT_EQ(downloadUrls(L"a.torrent", s).second, L"http://two.example/pds//a.torrent");
    EXPECT_EQ(urlInfoUrls(L"u", s).first, L"http://one.example/Update/Files/pure//u");
    EXPECT_EQ(launcherUrls(L"u", s).first, L"http://one.example/Update/Files_2/pure//u");
    // The repair address never gets the extra slash.
    EXPECT_EQ(fileCheckUrl(L"f", s), L"http://two.example/pds/Real/f");
}

TEST_F(OverrideFile, AnOverrideServesBothAddresses) {
    // The blanks around URLINFO and its value must be trimmed, or they would end up inside the
    // address. Only FILECHECK is written with a closing slash, since nothing is put between it and
    // the suffix.
    internal(
        "; local servers\n"
        "# for the test lab\n"
        "[DOWNLOADPATH]\n"
        "  URLINFO =  http://lab.example/info  \n"
        "LAUNCHER=http://lab.example/exe\n"
        "DOWNLOAD=http://lab.example/pds\n"
        "FILECHECK=http://lab.example/real/\n");
    const auto s = servers();
    const auto info = urlInfoUrls(L"urlinfo_new.ini", s);
    EXPECT_EQ(info.first, L"http://lab.example/info/urlinfo_new.ini");
    EXPECT_EQ(info.second, info.first);  // so the fallback makes no second attempt
    EXPECT_EQ(launcherUrls(L"quarn.exe", s).second, L"http://lab.example/exe/quarn.exe");
    EXPECT_EQ(downloadUrls(L"t", s).first, L"http://lab.example/pds/t");
    EXPECT_EQ(fileCheckUrl(L"f", s), L"http://lab.example/real/f");
}

// A key that is present but empty is not a missing key: the empty value replaces the built-in
// address. What remains is the added slash plus the suffix for the pair, and the bare suffix for
// the repair address.
TEST_F(OverrideFile, EmptyValuesAreUsedAsGiven) {
    internal("[DOWNLOADPATH]\nDOWNLOAD=\nFILECHECK=\n");
    const auto s = servers();
    EXPECT_EQ(downloadUrls(L"t", s).first, L"/t");
    EXPECT_EQ(downloadUrls(L"t", s).second, L"/t");
    EXPECT_EQ(fileCheckUrl(L"f", s), L"f");
}

// Every one of these makes the whole file unusable, exactly as if it were missing.
TEST_F(OverrideFile, StrictSyntaxFailuresBehaveLikeAMissingFile) {
    // A single slash is expected in the results below. A double one would mean that the file had
    // counted as readable but without the key.
    const struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"line without =", "[DOWNLOADPATH]\nDOWNLOAD=http://lab.example\njunk\n"},
        {"duplicate key", "[DOWNLOADPATH]\nDOWNLOAD=http://a\nDOWNLOAD=http://b\n"},
        {"duplicate section",
         "[DOWNLOADPATH]\nDOWNLOAD=http://a\n[DOWNLOADPATH]\nURLINFO=http://b\n"},
        {"unmatched [", "[DOWNLOADPATH\nDOWNLOAD=http://a\n"},
        {"empty key name", "[DOWNLOADPATH]\n=http://a\n"},
    };
    const auto s = servers();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The appended USE=0 would switch the update off if any part of the broken file were still
        // used. The switch staying on shows that the sections after the bad line are dropped as
        // well.
        internal(std::string(c.content) + "[LAUNCHER_UPDATE]\nUSE=0\n");
        EXPECT_EQ(downloadUrls(L"t", s).first, L"http://one.example/pds/t");
        EXPECT_EQ(downloadUrls(L"t", s).second, L"http://two.example/pds/t");
        EXPECT_EQ(fileCheckUrl(L"f", s), L"http://two.example/pds/Real/f");
        EXPECT_TRUE(launcherUpdateEnabled());
    }
}

TEST_F(OverrideFile, NamesMatchWithTheirLetterCase) {
    // The two section names differ only in case, so they are not duplicates and the file stays
    // readable. The lookup finds the DOWNLOADPATH section but not its "Download" key, and "use"
    // does not stand in for USE, which leaves the switch at its default.
    internal(
        "[downloadpath]\nDOWNLOAD=http://a\n[DOWNLOADPATH]\nDownload=http://b\n"
        "[LAUNCHER_UPDATE]\nuse=0\n");
    const auto s = servers();
    EXPECT_EQ(downloadUrls(L"t", s).first, L"http://one.example/pds//t");  // readable, not found
    EXPECT_TRUE(launcherUpdateEnabled());
}

TEST_F(OverrideFile, LauncherUpdateTestsTheFirstCharacter) {
    // Blanks around the value are trimmed before the first character is taken, so "  1  " is on.
    // "01" is off although it equals 1 as a number, and an empty value is off because the default
    // only replaces a missing key.
    const struct {
        const char* value;
        bool enabled;
    } cases[] = {{"1", true},  {"10", true},   {"1x", true}, {"  1  ", true},
                 {"0", false}, {"yes", false}, {"", false},  {"01", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        internal(std::string("[LAUNCHER_UPDATE]\nUSE=") + c.value + "\n");
        EXPECT_EQ(launcherUpdateEnabled(), c.enabled);
    }
}

TEST_F(OverrideFile, EveryCallReadsTheFileAgain) {
    const auto s = servers();
    EXPECT_EQ(downloadUrls(L"t", s).first, L"http://one.example/pds/t");
    internal("[DOWNLOADPATH]\nDOWNLOAD=http://lab.example\n");
    EXPECT_EQ(downloadUrls(L"t", s).first, L"http://lab.example/t");
    // Back to the single slash after the removal: neither the override nor the fact that a file
    // was once readable is remembered.
    remove("data/internal.txt");
    EXPECT_EQ(downloadUrls(L"t", s).first, L"http://one.example/pds/t");
}

TEST_F(OverrideFile, AnythingButARegularFileCountsAsNoFile) {
    const auto s = servers();
    for (const auto& c : kOddEntries) {
        SCOPED_TRACE(c.name);
        // A kind of entry that cannot be placed here is skipped rather than counted as a failure.
        if (!placeOddEntry(root() / "data/internal.txt", c.kind)) continue;
        transfer::UrlPair download, info;
        std::wstring repair;
        // Starts as false, the opposite of the expected result, so the check below passes only if
        // the call really set it.
        bool enabled = false;
        // Opening something that is not a regular file can wait without end, as a pipe with no
        // writer does. The calls therefore run under this guard, and their results are compared
        // after it returns.
        EXPECT_TRUE(returnsWithoutBlocking(
            [&] {
                download = downloadUrls(L"t", s);
                info = urlInfoUrls(L"u", s);
                repair = fileCheckUrl(L"f", s);
                enabled = launcherUpdateEnabled();
            },
            root() / "data/internal.txt"));
        EXPECT_EQ(download.first, L"http://one.example/pds/t");
        EXPECT_EQ(download.second, L"http://two.example/pds/t");
        EXPECT_EQ(info.first, L"http://one.example/Update/Files/pure/u");
        EXPECT_EQ(repair, L"http://two.example/pds/Real/f");
        EXPECT_TRUE(enabled);
    }
}

// A byte that is not valid text costs only the value it sits in, which counts as missing
// from a readable file; every other override still holds.
TEST_F(OverrideFile, StrayByteCostsOnlyItsValue) {
    // The byte 0xFF cannot occur in UTF-8. A hex escape in a literal takes in every hex digit
    // after it, so the character following \xFF must not be a digit or a letter from a to f; here
    // it is a dot or the backslash of \n.
    internal(
        "; lab servers \xFF\n"
        "[DOWNLOADPATH]\n"
        "URLINFO=http://lab.example/info\n"
        "DOWNLOAD=http://lab\xFF.example/pds\n"
        "FILECHECK=http://lab\xFF.example/real/\n"
        "[LAUNCHER_UPDATE]\n"
        "USE=0\xFF\n");
    const auto s = servers();
    EXPECT_EQ(urlInfoUrls(L"u", s).first, L"http://lab.example/info/u");
    // The double slash shows that the file itself was still accepted and only this value was given
    // up.
    EXPECT_EQ(downloadUrls(L"t", s).first, L"http://one.example/pds//t");
    EXPECT_EQ(downloadUrls(L"t", s).second, L"http://two.example/pds//t");
    EXPECT_EQ(fileCheckUrl(L"f", s), L"http://two.example/pds/Real/f");
    // The switch reads its first byte only: the junk after "0" leaves it off.
    EXPECT_FALSE(launcherUpdateEnabled());

    // USE is fetched as raw bytes, not through wideValue as the addresses are, so the bad byte
    // does not make the value count as missing.
    internal("; \xFF\n[LAUNCHER_UPDATE]\nUSE=1\xFF\n");
    EXPECT_TRUE(launcherUpdateEnabled());
}

}  // namespace

}  // namespace config
