// The installation's records (launcher/version.cfg, launcher/release.serial) survive a
// power cut: the new content is flushed to disk before the rename that gives it the
// record's name, and the folder after it, so the name never points at unwritten data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "launcher/logic/release_check.h"
#include "launcher/logic/version_file.h"
#include "tests/support/call_record.h"
#include "tests/support/scratch_installation.h"

namespace logic {

namespace {

namespace fs = std::filesystem;

class DurableRecords : public ScratchInstallation {
protected:
    DurableRecords() { fs::create_directories(root() / "launcher"); }
};

TEST_F(DurableRecords, NewContentIsFlushedBeforeItsRenameAndTheFolderAfter) {
    const struct {
        const char* record;
        std::function<bool()> write;
    } cases[] = {
        {"version.cfg", [] { return writeVersionFile(7); }},
        {"release.serial", [] { return writeAcceptedSerial(1766300000); }},
    };
    const std::string folder = fs::canonical(root() / "launcher").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const std::string target = folder + "/" + c.record;
        call_record::start();
        ASSERT_TRUE(c.write());
        const std::vector<call_record::Call> calls = call_record::stop();
        SCOPED_TRACE(call_record::shown(calls));

        std::size_t renamed = calls.size();
        for (std::size_t at = 0; at < calls.size(); ++at) {
            if (calls[at].function.starts_with("rename") && calls[at].target == target) {
                renamed = at;
            }
        }
        ASSERT_LT(renamed, calls.size()) << "the record was not put in place by a rename";
        const std::string written = calls[renamed].path;
        EXPECT_NE(written, target);
        bool flushed = false;
        for (std::size_t at = 0; at < renamed; ++at) {
            flushed |= (calls[at].function == "fsync" || calls[at].function == "fdatasync") &&
                       calls[at].path == written;
        }
        EXPECT_TRUE(flushed) << "the new content was not flushed before its rename";
        EXPECT_LT(call_record::find(calls, "fsync", folder, {}, renamed + 1), calls.size())
            << "the folder was not synced after the rename";
    }
}

TEST_F(DurableRecords, AFailedRenameLeavesTheOldRecord) {
    ASSERT_TRUE(writeVersionFile(6));
    call_record::start();
    call_record::failRename("/launcher/version.cfg", 1, EIO);
    platform::WriteFailure failure;
    EXPECT_FALSE(writeVersionFile(7, &failure));
    call_record::stop();
    EXPECT_FALSE(failure.reason.empty());
    EXPECT_EQ(readVersionFile(), 6);
    for (const auto& item : fs::directory_iterator(root() / "launcher")) {
        EXPECT_EQ(item.path().filename(), "version.cfg") << "left behind";
    }
}

// A test that runs another program of the build reads the calls from a file instead.
TEST_F(DurableRecords, CallsAreAlsoWrittenToTheFileTheEnvironmentNames) {
    const fs::path file = root() / "calls.txt";
    ::setenv("QUARN_CALL_RECORD", file.c_str(), 1);
    call_record::start();
    const bool written = writeVersionFile(3);
    call_record::stop();
    ::unsetenv("QUARN_CALL_RECORD");
    ASSERT_TRUE(written);
    std::ifstream in(file);
    std::string line;
    std::vector<std::string> functions;
    while (std::getline(in, line)) functions.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(functions, (std::vector<std::string>{"fsync", "rename", "fsync"}));
}

}  // namespace

}  // namespace logic
