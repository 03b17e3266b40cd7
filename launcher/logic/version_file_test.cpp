/*
 * Runs the version file functions against real files: each test puts content, odd entries or a
 * small file system into launcher/ of a scratch installation, calls the reader or writer, and
 * checks both the result and what is left on disk. The functions take no path, so the scratch root
 * has to be the current directory. Legacy values differ from those in version.cfg, so a result
 * shows which file it came from.
 */
#include "launcher/logic/version_file.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/odd_entries.h"
#include "tests/support/scratch_installation.h"

namespace logic {

namespace {

namespace fs = std::filesystem;

class VersionFile : public ScratchInstallation {
protected:
    VersionFile() { fs::create_directories(root() / "launcher"); }
    ~VersionFile() override {
        // Runs before the base class destructor, so the mount is gone by then. MNT_DETACH unhooks
        // it even while a file on it is still open.
        if (mounted_) ::umount2((root() / "launcher").c_str(), MNT_DETACH);
    }

    // A file that cannot be opened reads as an empty string, so comparisons need content known not
    // to be empty.
    std::string read(const std::string& relative) const {
        std::ifstream in(root() / relative, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // What the update procedure starts from.
    static int installedVersion() { return readVersionFile().value_or(readLegacyVersion()); }

    // A small file system of its own in launcher/, in a mount namespace of this process.
    bool mountSmallLauncherDirectory() {
        // Needs privileges an ordinary user may lack; the caller skips its test on false.
        if (::unshare(CLONE_NEWNS) != 0) return false;
        // Without private propagation the mount below could also appear in the namespace this
        // process came from.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        if (::mount("tmpfs", (root() / "launcher").c_str(), "tmpfs", 0, "size=64k") != 0) {
            return false;
        }
        // Set only after the mount succeeded, so the destructor never unmounts something this
        // fixture did not mount.
        mounted_ = true;
        return true;
    }

private:
    bool mounted_ = false;
};

TEST_F(VersionFile, WrittenVersionReadsBackAndHasTheFixedForm) {
    // The extra element must be gone afterwards: the writer replaces the content and does not edit
    // it.
    write("launcher/version.cfg", "<info><version value=\"7\"/><other keep=\"no\"/></info>");
    ASSERT_TRUE(writeVersionFile(42));
    EXPECT_EQ(readVersionFile(), 42);
    EXPECT_EQ(read("launcher/version.cfg"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<info>\n"
              "\t<version value=\"42\"/>\n"
              "</info>\n");
    ASSERT_TRUE(writeVersionFile(-3));
    EXPECT_EQ(readVersionFile(), -3);
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "launcher"), fs::directory_iterator()),
              1);  // no temporary file left behind
}

TEST_F(VersionFile, UnusableVersionFilesFallBackToTheLegacyFile) {
    const char* cases[] = {
        "<update><version value=\"9\"/></update>",  // other root element
        "<info><version value=\"9\"/>",             // not well-formed
        "<info><version/></info>",                  // no value
        "<info><version value=\"9x\"/></info>",     // not an integer
        "<info><version value=\"\"/></info>",
    };
    // The explicit length keeps the zero bytes, which would end a plain literal. Without
    // data/test.enc the first two bytes count: 0x2A, 0x00 is 42, never the 9 of the cases above.
    write("launcher/update.2nd", std::string("\x2A\x00\x05\x00\x00\x00", 6));
    for (const char* content : cases) {
        SCOPED_TRACE(content);
        write("launcher/version.cfg", content);
        EXPECT_EQ(readVersionFile(), std::nullopt);
        EXPECT_EQ(installedVersion(), 42);
    }
    fs::remove(root() / "launcher/version.cfg");
    EXPECT_EQ(installedVersion(), 42);
}

TEST_F(VersionFile, AnythingButARegularFileCountsAsNoFile) {
    write("launcher/update.2nd", std::string("\x2A\x00", 2));
    for (const auto& c : kOddEntries) {
        SCOPED_TRACE(c.name);
        if (!placeOddEntry(root() / "launcher/version.cfg", c.kind)) continue;
        // Both start at values the checks below reject, so a read that never finished cannot pass.
        std::optional<int> recorded = 7;
        int installed = 0;
        // Opening some entries can wait without end, a FIFO with no writer for one, hence the
        // guard around both reads.
        EXPECT_TRUE(returnsWithoutBlocking(
            [&] {
                recorded = readVersionFile();
                installed = installedVersion();
            },
            root() / "launcher/version.cfg"));
        EXPECT_EQ(recorded, std::nullopt);
        EXPECT_EQ(installed, 42);  // from the legacy file, as without version.cfg
    }
    removeOddEntry(root() / "launcher/version.cfg");
    for (const auto& c : kOddEntries) {
        SCOPED_TRACE(std::string("update.2nd: ") + c.name);
        if (!placeOddEntry(root() / "launcher/update.2nd", c.kind)) continue;
        int legacy = 7;
        EXPECT_TRUE(returnsWithoutBlocking([&] { legacy = readLegacyVersion(); },
                                           root() / "launcher/update.2nd"));
        EXPECT_EQ(legacy, 0);
    }
}

TEST_F(VersionFile, LegacyFileTable) {
    // The same six bytes are read both ways: FF FF is 65535 unsigned, while FE FF FF FF is -2 as a
    // signed 32-bit value. With only two bytes a test installation still gets bytes 0-1.
    const struct {
        const char* name;
        std::string bytes;
        bool testEnc;
        int version;
    } cases[] = {
        {"normal installation", std::string("\x2A\x00\x05\x00\x00\x00", 6), false, 42},
        {"test installation", std::string("\x2A\x00\x05\x00\x00\x00", 6), true, 5},
        {"16 bits unsigned", std::string("\xFF\xFF\xFE\xFF\xFF\xFF", 6), false, 65535},
        {"test version signed", std::string("\xFF\xFF\xFE\xFF\xFF\xFF", 6), true, -2},
        {"test installation, no test version", std::string("\x2A\x00", 2), true, 42},
        {"empty file", "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("launcher/update.2nd", c.bytes);
        if (c.testEnc) write("data/test.enc", "");
        EXPECT_EQ(readLegacyVersion(), c.version);
        // Removing a file that is not there is no error, so this also serves the cases without the
        // marker.
        fs::remove(root() / "data/test.enc");
    }
    fs::remove(root() / "launcher/update.2nd");
    EXPECT_EQ(readLegacyVersion(), 0);  // so every update step applies
}

TEST_F(VersionFile, FailedWriteWithoutDirectoryChangesNothing) {
    fs::remove_all(root() / "launcher");
    EXPECT_FALSE(writeVersionFile(42));
    // The writer must not create the missing directory either.
    EXPECT_FALSE(fs::exists(root() / "launcher"));
}

TEST_F(VersionFile, WriteOnAFullOrReadOnlyDiskKeepsThePreviousFile) {
    if (!mountSmallLauncherDirectory()) GTEST_SKIP() << "no mount namespace here";
    ASSERT_TRUE(writeVersionFile(42));
    const std::string before = read("launcher/version.cfg");

    {  // fill the file system to the last block
        // Each block is flushed so that the full disk sets the stream's error state and ends the
        // loop. The scope closes the file before the writer is tried.
        std::ofstream filler(root() / "launcher/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) filler.flush();
    }
    platform::WriteFailure failure;
    EXPECT_FALSE(writeVersionFile(43, &failure));
    EXPECT_TRUE(failure.diskFull);  // said as a full disk, not in the system's words alone
    EXPECT_EQ(read("launcher/version.cfg"), before);
    EXPECT_EQ(readVersionFile(), 42);

    // Frees the space again, so that only the read-only mount can make the next write fail.
    fs::remove(root() / "launcher/filler");
    ASSERT_EQ(
        ::mount(nullptr, (root() / "launcher").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
        0);
    EXPECT_FALSE(writeVersionFile(44, &failure));
    // The same object still held true from the full disk, so the writer has to set the flag on
    // each failure.
    EXPECT_FALSE(failure.diskFull);
    EXPECT_EQ(failure.reason, "Read-only file system");
    EXPECT_EQ(readVersionFile(), 42);
    const auto entries =
        std::distance(fs::directory_iterator(root() / "launcher"), fs::directory_iterator());
    // Only version.cfg remains: neither failed write left a temporary file.
    EXPECT_EQ(entries, 1);
}

}  // namespace

}  // namespace logic
