// What a power cut or a failing disk may leave of a step: the placed files are synced
// before ExtractEx reports the step done (the launcher then records its version), and
// when the rename that puts a file where a folder stood fails, the folder moved aside
// for it is back at its name before ExtractEx returns.
#include <cerrno>

#include "archive/tests/extract_fixture.h"
#include "archive/tests/kill_hook.h"
#include "tests/support/call_record.h"

namespace extract_test {

namespace {

class DurableExtractionTest : public ExtractTest {
protected:
    void TearDown() override {
        call_record::stop();
        killAfterRenames(0, false);
        ExtractTest::TearDown();
    }
};

TEST_F(DurableExtractionTest, TheDestinationIsSyncedAfterTheLastPlacementBeforeExtractReturns) {
    writeFile(destination_ / "old.dat", "old");
    const fs::path zip = pythonZip("step.zip", R"(
f('old.dat', b'new')
f('a/b.dat', b'b' * 5000, deflate=True)
f('c.dat', b'c')
)");
    const std::string folder = fs::canonical(destination_).string();
    call_record::start();
    EXPECT_EQ(extract(zip), 1);
    const std::vector<call_record::Call> calls = call_record::stop();
    SCOPED_TRACE(call_record::shown(calls));
    std::size_t lastPlacement = calls.size();
    for (std::size_t at = 0; at < calls.size(); ++at) {
        if (calls[at].target.starts_with(folder + "/")) lastPlacement = at;
    }
    ASSERT_LT(lastPlacement, calls.size()) << "no rename into the destination seen";
    EXPECT_LT(call_record::find(calls, "syncfs", folder, {}, lastPlacement + 1), calls.size())
        << "nothing synced the destination after its last rename";
    EXPECT_EQ(readFile(destination_ / "old.dat"), "new");
}

TEST_F(DurableExtractionTest, AFolderMovedAsideIsPutBackWhenTheFileCannotTakeItsName) {
    // Where folders and files cannot swap in one step, the folder is moved aside and the
    // new file renamed onto its name: that second rename fails here (a disk error).
    fs::create_directories(destination_ / "becomes_file/deep");
    writeFile(destination_ / "becomes_file/inner.dat", "old inner");
    writeFile(destination_ / "becomes_file/deep/x.dat", "old x");
    writeFile(destination_ / "kept.dat", "kept");
    const fs::path zip = pythonZip("step.zip", "f('becomes_file', b'new file')\n");
    ASSERT_TRUE(killAfterRenames(0, true));  // no kill, swaps refused
    call_record::start();
    call_record::failRename("/becomes_file", 1, EIO);
    EXPECT_EQ(extract(zip), 0);
    SCOPED_TRACE(call_record::shown(call_record::stop()));
    killAfterRenames(0, false);
    ASSERT_TRUE(fs::is_directory(destination_ / "becomes_file")) << "the folder is not back";
    EXPECT_EQ(readFile(destination_ / "becomes_file/inner.dat"), "old inner");
    EXPECT_EQ(readFile(destination_ / "becomes_file/deep/x.dat"), "old x");
    EXPECT_EQ(tree(destination_), (std::set<std::string>{"becomes_file/", "becomes_file/deep/",
                                                         "becomes_file/deep/x.dat",
                                                         "becomes_file/inner.dat", "kept.dat"}));
    // The same step on a disk that takes it.
    EXPECT_EQ(extract(zip), 1);
    EXPECT_EQ(readFile(destination_ / "becomes_file"), "new file");
}

}  // namespace

}  // namespace extract_test
