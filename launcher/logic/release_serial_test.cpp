// The record of the release serial last accepted: only a missing file means "none yet";
// a file that is there but holds no serial this launcher wrote refuses every release.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "launcher/logic/release_check.h"
#include "tests/support/odd_entries.h"
#include "tests/support/scratch_installation.h"

namespace logic {

namespace {

namespace fs = std::filesystem;

class ReleaseSerial : public ScratchInstallation {
protected:
    fs::path serialFile() const { return root() / "launcher" / "release.serial"; }
};

TEST_F(ReleaseSerial, PlainDecimalReadsBackAndNoFileIsNoSerial) {
    EXPECT_EQ(readAcceptedSerial().serial, std::nullopt) << "no launcher folder";
    EXPECT_EQ(readAcceptedSerial().damage, "");
    fs::create_directories(root() / "launcher");
    EXPECT_EQ(readAcceptedSerial().serial, std::nullopt) << "no file";
    EXPECT_EQ(readAcceptedSerial().damage, "");

    const std::pair<const char*, std::uint64_t> cases[] = {
        {"1766300000\n", 1766300000},
        {"1766300000\r\n", 1766300000},
        {"1766300000", 1766300000},
        {"0\n", 0},
        {"0042\n", 42},
        {"9999999999999999999\r\n", 9999999999999999999u},  // 19 digits, the longest
    };
    for (const auto& [content, expected] : cases) {
        write("launcher/release.serial", content);
        const AcceptedSerial read = readAcceptedSerial();
        EXPECT_EQ(read.serial, expected) << content;
        EXPECT_EQ(read.damage, "") << content;
    }
    // What the launcher writes, it reads.
    ASSERT_TRUE(writeAcceptedSerial(1234567890123));
    EXPECT_EQ(readAcceptedSerial().serial, 1234567890123u);
}

TEST_F(ReleaseSerial, AnythingElseThereIsDamageNotAFirstRun) {
    const fs::path file = serialFile();
    const auto content = [&](const std::string& text) {
        return [&file, text] {
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << text;
            return true;
        };
    };
    const auto link = [&](const fs::path& target) {
        return [&file, target] {
            fs::create_directories(file.parent_path());
            std::error_code error;
            fs::create_symlink(target, file, error);
            return !error;  // a system without links skips the case
        };
    };
    const auto odd = [&](OddEntry kind) {
        return [&file, kind] { return placeOddEntry(file, kind); };
    };
    struct Case {
        const char* name;
        std::function<bool()> place;
        const char* damage;
    } const cases[] = {
        {"empty", content(""), "no serial number in it"},
        {"a line end alone", content("\n"), "no serial number in it"},
        {"garbage",
         content(std::string("\x7f"
                             "ELF\0\x01",
                             6)),
         "no serial number in it"},
        {"20 digits", content("12345678901234567890\n"), "no serial number in it"},
        {"two line ends", content("17\n\n"), "no serial number in it"},
        {"blank before", content(" 17\n"), "no serial number in it"},
        {"sign", content("+17\n"), "no serial number in it"},
        {"longer than any serial", content(std::string(22, '1')),
         "too long for a serial, or unreadable"},
        {"link to /dev/zero", link("/dev/zero"), "not a plain file it can read"},
        {"link to a good serial",
         [&] {
             std::ofstream(root() / "elsewhere", std::ios::binary) << "17\n";
             return link(root() / "elsewhere")();
         },
         "not a plain file it can read"},
        {"dangling link", link(root() / "nothing"), "not a plain file it can read"},
        {"folder", odd(OddEntry::directory), "not a plain file it can read"},
        {"FIFO", odd(OddEntry::fifo), "not a plain file it can read"},
        {"unreadable", odd(OddEntry::unreadable), "not a plain file it can read"},
        {"1 GiB sparse file",
         [&] {
             content("1")();
             std::error_code error;
             fs::resize_file(file, std::uintmax_t{1} << 30, error);
             return !error;
         },
         "too long for a serial, or unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeOddEntry(file);
        if (!c.place()) continue;
        AcceptedSerial read;
        // A FIFO must not hold the launcher up.
        EXPECT_TRUE(returnsWithoutBlocking([&] { read = readAcceptedSerial(); }, file));
        EXPECT_EQ(read.serial, std::nullopt);
        EXPECT_EQ(read.damage, c.damage);
    }
    removeOddEntry(file);
}

}  // namespace

}  // namespace logic
