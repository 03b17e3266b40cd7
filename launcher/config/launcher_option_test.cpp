/*
 * Checks how LauncherOption::load turns launcher/update.cfg and the marker data/test.enc into two
 * server addresses and a region code. Tables of small XML texts cover the choice between test and
 * normal servers, the derived address and the loss of one trailing slash; the other tests cover
 * odd directory entries and bytes that are not valid text. Each test writes its files into a
 * scratch installation and calls load() directly, because instance() would keep the result of its
 * first load for the rest of the process.
 */
#include "launcher/config/launcher_option.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "settings/build_settings.h"
#include "tests/support/odd_entries.h"
#include "tests/support/scratch_installation.h"

namespace config {

namespace {

using Options = ScratchInstallation;

// Taken from the build settings, so the expected addresses follow whatever suffix the build uses.
const std::wstring kSuffix = settings::kInfoHostSuffix;

// One installation and what load() must make of it: the two inputs, then the three expected
// fields. The strings are compared whole, so an empty one means that the field must stay empty.
struct Case {
    const char* name;
    const char* updateCfg;  // nullptr: no launcher/update.cfg
    bool testEnc;
    std::wstring first;
    std::wstring second;
    std::wstring region;
};

// The order of the steps in load() decides many of these results. The second server falls back to
// the first as it was read, before a short first is replaced: for TH with "abc" the first becomes
// the derived address, while the second stays "abc".
TEST_F(Options, LoadTable) {
    // The length is measured before the slash is dropped: "abc/" has four characters and is
    // replaced, "ab.c/" has five and is kept as "ab.c". Region codes are compared as written, so
    // "kr" gets no test servers but does get a derived address, whereas "KR" without servers stays
    // empty.
    const Case cases[] = {
        {"no file", nullptr, false, L"", L"", L""},
        {"not well-formed", "<info code=\"TH\"><first value=\"http://a.example\"/>", false, L"",
         L"", L""},
        {"TH without first derives the server, no second", R"(<info code="TH"/>)", false,
         L"http://th" + kSuffix, L"", L"TH"},
        {"TH with second keeps the second",
         R"(<info code="TH"><second value="http://b.example/"/></info>)", false,
         L"http://th" + kSuffix, L"http://b.example", L"TH"},
        {"TH with a three-character first replaces it, second defaults to the short one",
         R"(<info code="TH"><first value="abc"/></info>)", false, L"http://th" + kSuffix, L"abc",
         L"TH"},
        {"four characters are replaced, even with a slash",
         R"(<info code="TH"><first value="abc/"/></info>)", false, L"http://th" + kSuffix, L"abc",
         L"TH"},
        {"five characters are kept, less their trailing slash",
         R"(<info code="TH"><first value="ab.c/"/></info>)", false, L"ab.c", L"ab.c", L"TH"},
        {"two trailing slashes lose one",
         R"(<info code="TH"><first value="http://a.example//"/><second value="http://b.example//"/></info>)",
         false, L"http://a.example/", L"http://b.example/", L"TH"},
        {"KR with test.enc, test1 only: second is test1",
         R"(<info code="KR"><first value="http://a.example"/><test1 value="http://t.example/"/></info>)",
         true, L"http://t.example", L"http://t.example", L"KR"},
        {"KR with test.enc and test2",
         R"(<info code="KR"><test1 value="http://t1.example"/><test2 value="http://t2.example"/></info>)",
         true, L"http://t1.example", L"http://t2.example", L"KR"},
        {"KR with test.enc but no test1 uses the normal servers",
         R"(<info code="KR"><first value="http://a.example"/><second value="http://b.example"/></info>)",
         true, L"http://a.example", L"http://b.example", L"KR"},
        {"KR without test.enc ignores test1 and test2",
         R"(<info code="KR"><first value="http://a.example"/><test1 value="http://t1.example"/><test2 value="http://t2.example"/></info>)",
         false, L"http://a.example", L"http://a.example", L"KR"},
        {"UTS with test.enc", R"(<info code="UTS"><test1 value="http://t1.example"/></info>)", true,
         L"http://t1.example", L"http://t1.example", L"UTS"},
        {"KR without servers derives nothing", R"(<info code="KR"/>)", true, L"", L"", L"KR"},
        {"lower-case kr: no test mode, short first derived in lower case",
         R"(<info code="kr"><first value="x"/><test1 value="http://t1.example"/></info>)", true,
         L"http://kr" + kSuffix, L"x", L"kr"},
        {"mixed-case region lowered for the host", R"(<info code="Th"/>)", false,
         L"http://th" + kSuffix, L"", L"Th"},
        {"no code and no first", R"(<info/>)", false, L"http://" + kSuffix, L"", L""},
        {"other root element: nothing found", R"(<update code="TH"/>)", false, L"http://" + kSuffix,
         L"", L""},
        {"element names match exactly",
         R"(<info code="DE"><First value="http://a.example"/></info>)", false,
         L"http://de" + kSuffix, L"", L"DE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed first, so that a case without one of them does not see what the
        // previous case left behind.
        remove("launcher/update.cfg");
        remove("data/test.enc");
        if (c.updateCfg) write("launcher/update.cfg", c.updateCfg);
        // The content does not matter: load() only asks whether the marker exists.
        if (c.testEnc) write("data/test.enc", "");
        const auto option = LauncherOption::load();
        EXPECT_EQ(option.firstServer, c.first);
        EXPECT_EQ(option.secondServer, c.second);
        EXPECT_EQ(option.regionCode, c.region);
    }
}

TEST_F(Options, UnreadableTestMarkerStillCounts) {
    write(
        "launcher/update.cfg",
        R"(<info code="KR"><first value="http://a.example"/><test1 value="http://t.example"/></info>)");
    // Creates "data" as well. The marker is never opened, so a directory of that name turns on the
    // test servers too.
    std::filesystem::create_directories(root() / "data" / "test.enc");  // present, not a file
    EXPECT_EQ(LauncherOption::load().firstServer, L"http://t.example");
}

TEST_F(Options, NonAsciiAddressesSurviveAsWideText) {
    // The bytes C3 BC are the UTF-8 form of U+00FC. The literal is split after them because the
    // "be" of "ber" would otherwise be read as further digits of the \xBC escape.
    write("launcher/update.cfg",
          "<info code=\"TH\"><first value=\"http://\xC3\xBC"
          "ber.example/\"/></info>");
    EXPECT_EQ(LauncherOption::load().firstServer, L"http://\u00FCber.example");
}

TEST_F(Options, AnythingButARegularFileCountsAsNoFile) {
    for (const auto& c : kOddEntries) {
        SCOPED_TRACE(c.name);
        // An entry for which placeOddEntry answers false is skipped and does not fail the test.
        if (!placeOddEntry(root() / "launcher/update.cfg", c.kind)) continue;
        LauncherOption option;
        // A mark that load() has to overwrite: an empty region code afterwards shows that the
        // assignment took place, and not merely that the object started out empty.
        option.regionCode = L"not loaded";
        // The load has to come back whatever stands at the path, and then give the same empty
        // options as a missing file.
        EXPECT_TRUE(returnsWithoutBlocking([&] { option = LauncherOption::load(); },
                                           root() / "launcher/update.cfg"));
        EXPECT_EQ(option.firstServer, L"");
        EXPECT_EQ(option.secondServer, L"");
        EXPECT_EQ(option.regionCode, L"");
    }
}

// A byte that is not valid text costs only the value it sits in, which counts as missing.
TEST_F(Options, StrayByteCostsOnlyItsValue) {
    // The raw literals are interrupted for "\xFF" because a raw string would keep the backslash as
    // text; the compiler joins the neighbouring pieces. In the last case the damaged code counts
    // as missing, so the region is empty and test1 is ignored although the marker is there.
    const Case cases[] = {
        {"in a comment",
         "<!-- \xFF --><info code=\"TH\"><first value=\"http://a.example\"/></info>", false,
         L"http://a.example", L"http://a.example", L"TH"},
        {"in the second server: it defaults to the first",
         R"(<info code="TH"><first value="http://a.example"/><second value="http://b)"
         "\xFF"
         R"(.example"/></info>)",
         false, L"http://a.example", L"http://a.example", L"TH"},
        {"in the first server: the address is derived",
         R"(<info code="TH"><first value="http://a)"
         "\xFF"
         R"(.example"/><second value="http://b.example"/></info>)",
         false, L"http://th" + kSuffix, L"http://b.example", L"TH"},
        {"in the region code: no region, no test mode",
         "<info code=\"K\xFFR\"><first value=\"http://a.example\"/>"
         "<test1 value=\"http://t.example\"/></info>",
         true, L"http://a.example", L"http://a.example", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the marker has to go: every case here has a text for update.cfg, and writing it
        // replaces the one before.
        remove("data/test.enc");
        write("launcher/update.cfg", c.updateCfg);
        if (c.testEnc) write("data/test.enc", "");
        const auto option = LauncherOption::load();
        EXPECT_EQ(option.firstServer, c.first);
        EXPECT_EQ(option.secondServer, c.second);
        EXPECT_EQ(option.regionCode, c.region);
    }
}

}  // namespace

}  // namespace config
