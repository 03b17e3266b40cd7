// What only Windows does to a file being replaced.
#include <windows.h>

#include "archive/tests/extract_fixture.h"

namespace extract_test {

namespace {

// A running game may hold its files open without sharing them: the move into place
// fails, the held file keeps its content, the reason is logged in the system's words,
// and the other entries are extracted.
TEST_F(ExtractTest, FileHeldOpenWithoutSharingKeepsItsContentAndTheReasonIsLogged) {
    writeFile(destination_ / "held.dat", "old");
    const HANDLE held = CreateFileW((destination_ / "held.dat").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const fs::path zip = pythonZip("step.zip", "f('held.dat', b'new')\nf('other.dat', b'other')\n");
    const int result = extract(zip);
    CloseHandle(held);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(destination_ / "held.dat"), "old");
    EXPECT_EQ(readFile(destination_ / "other.dat"), "other");
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"held.dat", "other.dat"}));
    const Lines failed = logged(kArchiveLogEntryFailed);
    ASSERT_EQ(failed.size(), 1u);
    const std::string prefix = "archive entry not extracted : held.dat : ";
    EXPECT_EQ(failed[0].substr(0, prefix.size()), prefix);
    EXPECT_GT(failed[0].size(), prefix.size());  // with the system's words
}

}  // namespace

}  // namespace extract_test
