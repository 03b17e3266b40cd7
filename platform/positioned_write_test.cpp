// A write the system answers with nothing written and no reason (a file system out of
// room may): writeAt must report it, not ask again for ever (the torrent's disk thread
// would spin). This program's own pwrite stands in for the C library's.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "platform/positioned_file.h"
#include "tests/support/scratch_installation.h"

namespace {

std::atomic<bool> writesTakeNothing{false};
std::atomic<int> emptyWrites{0};

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    if (writesTakeNothing.load()) {
        // After many answers of nothing, an error: a loop that ignores them still ends.
        if (emptyWrites.fetch_add(1) >= 1000) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, buffer, size, offset));
}

namespace platform {

namespace {

class PositionedWrite : public ScratchInstallation {};

TEST_F(PositionedWrite, AWriteThatTakesNothingIsADiskOutOfRoom) {
    std::error_code error;
    const std::string path = (root() / "piece").string();
    PositionedFile file = PositionedFile::open(path, PositionedFile::Access::readWrite, error);
    ASSERT_TRUE(file.isOpen()) << error.message();
    ASSERT_TRUE(file.writeAt("ab", 2, 0, error)) << error.message();

    writesTakeNothing = true;
    const bool written = file.writeAt("cd", 2, 2, error);
    writesTakeNothing = false;
    EXPECT_FALSE(written);
    EXPECT_EQ(error, std::make_error_code(std::errc::no_space_on_device)) << error.message();
    EXPECT_EQ(emptyWrites.load(), 1) << "asked again after nothing was written";
    EXPECT_EQ(std::filesystem::file_size(path), 2u);
}

}  // namespace

}  // namespace platform
