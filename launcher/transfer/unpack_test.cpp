#include "launcher/transfer/unpack.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <random>

#include "tests/file_list/file_list_packer.h"
#include "tests/support/sandbox.h"
#include "tests/support/small_file_system.h"
#include "tests/support/wide_path.h"

namespace transfer {

namespace {

namespace fs = std::filesystem;

constexpr FileListMask kMask{0x5A, 0xC3, 0x0F, 0x81};

class UnpackTest : public ::testing::Test {
protected:
    // Unpacks `packed` (already masked) and returns what the target holds.
    std::string unpack(const std::string& packed, UnpackStatus expected = UnpackStatus::complete) {
        test_list::writeFile(root / "FileInfo.dat", packed);
        last = unpackFile(source(), target(), kMask, {});
        EXPECT_EQ(last.status, expected);
        return test_list::readFile(root / "FileInfo.dat.quarn");
    }
    std::wstring source() const { return widePath(root / "FileInfo.dat"); }
    std::wstring target() const { return widePath(root / "FileInfo.dat.quarn"); }

    static std::string mask(std::string raw) {
        for (std::size_t i = 0; i < 4 && i < raw.size(); ++i)
            raw[i] = static_cast<char>(raw[i] ^ kMask[i]);
        return raw;
    }
    // Mixed text that compresses into several dynamic blocks.
    static std::string listLike(std::size_t size) {
        std::mt19937 random(3);
        std::string text;
        while (text.size() < size) text += "data/map/" + std::to_string(random() % 5000) + ".dat\n";
        text.resize(size);
        return text;
    }
    // Block type of the first block header (bits 1 and 2 of the first byte).
    static int firstBlockType(const std::string& packed) {
        return ((static_cast<std::uint8_t>(packed[0]) ^ kMask[0]) >> 1) & 3;
    }

    Sandbox sandbox{"unpack_test"};
    const fs::path root = sandbox.root();
    UnpackResult last;
};

TEST_F(UnpackTest, DecodesStoredFixedAndDynamicBlocksAcrossManyWindows) {
    const std::string data = listLike(std::size_t{300} * 1024);  // about ten 32 KiB windows
    struct Case {
        const char* what;
        int level, strategy, blockType;
    } const cases[] = {
        {"stored", 0, Z_DEFAULT_STRATEGY, 0},
        {"fixed", 6, Z_FIXED, 1},
        {"dynamic", 9, Z_DEFAULT_STRATEGY, 2},
    };
    for (const auto& c : cases) {
        const std::string packed = test_list::pack(data, kMask, c.level, c.strategy);
        ASSERT_EQ(firstBlockType(packed), c.blockType) << c.what;
        EXPECT_EQ(unpack(packed), data) << c.what;
    }
    EXPECT_EQ(unpack(test_list::pack("", kMask)), "");
    // The last few input bytes of a long run hold many windows of output.
    const std::string run = std::string(std::size_t{1} << 20, 'z') + "end";
    EXPECT_EQ(unpack(test_list::pack(run, kMask, 9)), run);
}

TEST_F(UnpackTest, OnlyAStreamEndingWithItsFinalBlockIsComplete) {
    const std::string data = listLike(std::size_t{200} * 1024);
    const std::string packed = test_list::pack(data, kMask, 0);  // stored: easy to cut
    const std::string cut = unpack(packed.substr(0, packed.size() / 2), UnpackStatus::cutShort);
    EXPECT_EQ(cut, data.substr(0, cut.size()));  // what was decoded is kept for the caller
    // Bytes after the final block are never read, however many and whatever they are.
    EXPECT_EQ(unpack(packed + "x"), data);
    EXPECT_EQ(unpack(packed + std::string(std::size_t{100} * 1024, '\x07')), data);

    // A stored block of "hello" that is not final, then a block of the invalid type 3.
    const std::string stored = std::string("\x00\x05\x00\xfa\xff", 5) + "hello";
    const std::string finalStored = std::string("\x01\x05\x00\xfa\xff", 5) + "hello";
    const struct {
        const char* what;
        std::string packed;
        UnpackStatus status;
    } cases[] = {
        {"invalid block type", mask(stored + "\x07" + stored), UnpackStatus::notDeflate},
        {"no final block", mask(stored), UnpackStatus::cutShort},
        {"final stored block", mask(stored + finalStored), UnpackStatus::complete},
        {"type 3 at once", mask("\x07"), UnpackStatus::notDeflate},
        {"shorter than the mask", mask(std::string(2, '\0')), UnpackStatus::cutShort},
        {"empty", "", UnpackStatus::cutShort},
        {"a web page", "<html><body>Down for maintenance</body></html>\n",
         UnpackStatus::notDeflate},
    };
    for (const auto& c : cases) unpack(c.packed, c.status);
    EXPECT_EQ(unpack(mask(stored + finalStored)), "hellohello");
}

TEST_F(UnpackTest, StopsABombAtTheLimitWithoutWritingMore) {
    // 64 MiB of zeros packs into about 64 KiB.
    const std::string bomb = test_list::pack(std::string(std::size_t{64} << 20, '\0'), kMask, 9);
    ASSERT_LT(bomb.size(), std::size_t{128} << 10);
    test_list::writeFile(root / "FileInfo.dat", bomb);
    const std::uint64_t limit = std::uint64_t{1} << 20;
    const UnpackResult result = unpackFile(source(), target(), kMask, {}, limit);
    EXPECT_EQ(result.status, UnpackStatus::tooLarge);
    EXPECT_LE(fs::file_size(root / "FileInfo.dat.quarn"), limit);
    // Exactly at the limit is still a list.
    test_list::writeFile(root / "FileInfo.dat", test_list::pack(std::string(limit, 'a'), kMask));
    EXPECT_EQ(unpackFile(source(), target(), kMask, {}, limit).status, UnpackStatus::complete);
    EXPECT_EQ(fs::file_size(root / "FileInfo.dat.quarn"), limit);
}

TEST_F(UnpackTest, StopsWhenAskedBetweenPieces) {
    test_list::writeFile(root / "FileInfo.dat",
                         test_list::pack(listLike(std::size_t{1} << 20), kMask));
    int asked = 0;
    const UnpackResult result = unpackFile(source(), target(), kMask, [&] { return ++asked < 3; });
    EXPECT_EQ(result.status, UnpackStatus::stopped);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(fs::file_size(root / "FileInfo.dat.quarn"), 2u * 32 * 1024);
}

TEST_F(UnpackTest, AFullDiskIsReportedWithTheSizeTheListNeeds) {
    const fs::path small = root / "small";
    fs::create_directory(small);
    if (!mountSmallFileSystem(small, "size=64k")) GTEST_SKIP() << "no small file system here";
    const std::string data = listLike(std::size_t{100} * 1024);
    test_list::writeFile(root / "FileInfo.dat", test_list::pack(data, kMask));
    const UnpackResult result =
        unpackFile(source(), widePath(small / "FileInfo.dat.quarn"), kMask, {});
    unmountSmallFileSystem(small);
    EXPECT_EQ(result.status, UnpackStatus::writeFailed);
    EXPECT_TRUE(result.diskFull);
    EXPECT_EQ(result.unpackedBytes, data.size());
    EXPECT_FALSE(result.reason.empty());
}

// The list is unpacked where the launcher keeps its own files: a link left there must not
// have it written over whatever the link points to.
TEST_F(UnpackTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    test_list::writeFile(root / "outside", "someone else's");
    std::error_code linked;
    fs::create_symlink(root / "outside", root / "FileInfo.dat.quarn", linked);
    if (linked) GTEST_SKIP() << "no links here: " << linked.message();
    EXPECT_EQ(unpack(test_list::pack("new", kMask)), "new");
    EXPECT_FALSE(fs::is_symlink(root / "FileInfo.dat.quarn"));
    EXPECT_EQ(test_list::readFile(root / "outside"), "someone else's");
}

TEST_F(UnpackTest, ReplacesAReadOnlyTargetAndSaysWhyWithoutSourceOrTarget) {
    test_list::writeFile(root / "FileInfo.dat.quarn", "old and longer than the new content");
    fs::permissions(root / "FileInfo.dat.quarn", fs::perms::owner_read);
    EXPECT_EQ(unpack(test_list::pack("new", kMask)), "new");

    fs::remove(root / "FileInfo.dat");
    EXPECT_EQ(unpackFile(source(), target(), kMask, {}).status, UnpackStatus::noSource);
    test_list::writeFile(root / "FileInfo.dat", test_list::pack("x", kMask));
    const UnpackResult missing = unpackFile(source(), widePath(root / "missing" / "t"), kMask, {});
    EXPECT_EQ(missing.status, UnpackStatus::noTarget);
    EXPECT_FALSE(missing.diskFull);
    EXPECT_FALSE(missing.reason.empty());
}

}  // namespace

}  // namespace transfer
