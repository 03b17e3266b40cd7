/*
 * Checks which entries readCloneList takes from a list, and that unusable input ends in an empty
 * table instead of an exception or a hang. The text cases go through readText, which writes the
 * text to a launcher.cfg in a sandbox and reads it back; the last test handles the path itself,
 * since it puts things other than files there.
 */
#include "launcher/logic/clone_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "launcher/common/strings.h"
#include "tests/support/odd_entries.h"
#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace logic {

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> readText(const std::string& text) {
    const Sandbox sandbox("clone_list");
    const fs::path path = sandbox / "launcher.cfg";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read.
    std::ofstream(path) << text;
    return readCloneList(widePath(path));
}

TEST(CloneList, EveryChildOfFilelistIsAnEntryAndTheLaterOneWins) {
    const auto table = readText(
        "<?xml version=\"1.0\"?>\n<filelist>\n"
        "  <file name=\"/quarn.exe\" check=\"first\"/>\n"
        "  <!-- a comment -->\n"
        "  <anything name=\"quarn.exe\" check=\"no slash\"/>\n"
        "  <file name=\"/quarn.exe\" check=\"second\"/>\n"
        "  <file check=\"nameless\"/>\n"
        "</filelist>\n");
    // Names are compared exactly, so the slash makes two keys, and an entry without a name is kept
    // under the empty key.
    EXPECT_EQ(table, (std::map<std::string, std::string>{
                         {"/quarn.exe", "second"}, {"quarn.exe", "no slash"}, {"", "nameless"}}));
}

TEST(CloneList, UnusableFilesGiveAnEmptyTable) {
    // <other/> is well-formed, so it fails only at the lookup of filelist, unlike the element that
    // is cut off.
    for (const char* text :
         {"", "<filelist><file name=\"/quarn.exe\"", "<other/>", "not xml at all"}) {
        EXPECT_TRUE(readText(text).empty()) << text;
    }
    EXPECT_TRUE(readCloneList(L"/nonexistent/launcher.cfg").empty());
}

TEST(CloneList, AnythingButARegularFileGivesAnEmptyTable) {
    // Below a directory with a name outside ASCII, as an installation path may have.
    const Sandbox sandbox("clone_list");
    const fs::path path = sandbox / "launcher.cfg";
    const std::wstring wide = common::toWide(path.string());
    for (const auto& c : kOddEntries) {
        SCOPED_TRACE(c.name);
        // Kinds that could not be placed are skipped, not failed.
        if (!placeOddEntry(path, c.kind)) continue;
        // Starts with an entry, so an empty table afterwards proves that the read really took
        // place.
        std::map<std::string, std::string> table{{"not", "read"}};
        EXPECT_TRUE(returnsWithoutBlocking([&] { table = readCloneList(wide); }, path));
        EXPECT_TRUE(table.empty());
    }
    removeOddEntry(path);
    // A regular file at the same path does load, so the empty tables above came from the kind of
    // entry and not from the path.
    std::ofstream(path) << "<filelist><file name=\"/quarn.exe\" check=\"c\"/></filelist>";
    EXPECT_EQ(readCloneList(wide).size(), 1u);
}

}  // namespace

}  // namespace logic
