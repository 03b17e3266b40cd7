// What only Windows does to a file being replaced.
#include <windows.h>

#include <chrono>
#include <thread>

#include "archive/tests/extract_fixture.h"
#include "platform/held_file.h"

namespace extract_test {

namespace {

// Holds the file open without sharing, as a running game holds its DLL.
HANDLE holdOpen(const fs::path& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// A game still running when the wait ends: the move into place fails, the held file
// keeps its content, the reason names the file with what the player can do, and the
// other entries are extracted.
TEST_F(ExtractTest, FileHeldPastTheBoundKeepsItsContentAndTheReasonNamesIt) {
    writeFile(destination_ / "held.dat", "old");
    const HANDLE held = holdOpen(destination_ / "held.dat");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const fs::path zip = pythonZip("step.zip", "f('held.dat', b'new')\nf('other.dat', b'other')\n");
    const int result = extract(zip);
    CloseHandle(held);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(destination_ / "held.dat"), "old");
    EXPECT_EQ(readFile(destination_ / "other.dat"), "other");
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"held.dat", "other.dat"}));
    EXPECT_EQ(logged(kArchiveLogEntryFailed),
              Lines{"archive entry not extracted : held.dat : " +
                    held_file::heldReason(hostPath(destination_) + "\\held.dat")});
}

// A scanner, or a game closed in time: the file is placed once the holder lets go.
TEST_F(ExtractTest, FileHeldForAMomentIsReplacedOnceLetGo) {
    writeFile(destination_ / "held.dat", "old");
    const HANDLE held = holdOpen(destination_ / "held.dat");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread holder([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        CloseHandle(held);
    });
    const fs::path zip = pythonZip("step.zip", "f('held.dat', b'new')\nf('other.dat', b'other')\n");
    const int result = extract(zip);
    holder.join();

    EXPECT_EQ(result, 1);
    EXPECT_EQ(readFile(destination_ / "held.dat"), "new");
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"held.dat", "other.dat"}));
    EXPECT_TRUE(logged(kArchiveLogEntryFailed).empty());
}

}  // namespace

}  // namespace extract_test
