#include "launcher/transfer/unpack.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <random>

#include "tests/file_list/file_list_packer.h"
#include "tests/support/wide_path.h"

namespace {

namespace fs = std::filesystem;

constexpr FileListMask kMask{0x5A, 0xC3, 0x0F, 0x81};

class UnpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("unpack_test." + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Unpacks `packed` (already masked) and returns what the target holds.
    std::string unpack(const std::string& packed) {
        test_list::writeFile(root / "FileInfo.dat", packed);
        EXPECT_TRUE(unpackFile(source(), target(), kMask));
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

    fs::path root;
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
}

TEST_F(UnpackTest, KeepsWhatWasDecodedWhenTheInputEndsOrABlockIsInvalid) {
    const std::string data = listLike(std::size_t{200} * 1024);
    const std::string packed = test_list::pack(data, kMask, 0);  // stored: easy to cut
    const std::string cut = unpack(packed.substr(0, packed.size() / 2));
    EXPECT_GT(cut.size(), 64u * 1024);
    EXPECT_LT(cut.size(), data.size());
    EXPECT_EQ(cut, data.substr(0, cut.size()));

    // A stored block of "hello" that is not final, then a block of the invalid type 3;
    // the bytes after it are never decoded.
    const std::string stored = std::string("\x00\x05\x00\xfa\xff", 5) + "hello";
    EXPECT_EQ(unpack(mask(stored + "\x07" + stored)), "hello");
    EXPECT_EQ(unpack(mask("\x07")), "");
    EXPECT_EQ(unpack(mask(std::string(2, '\0'))), "");  // shorter than the mask
    EXPECT_EQ(unpack(""), "");
}

TEST_F(UnpackTest, ReplacesAReadOnlyTargetAndFailsOnlyWithoutSourceOrTarget) {
    test_list::writeFile(root / "FileInfo.dat.quarn", "old and longer than the new content");
    fs::permissions(root / "FileInfo.dat.quarn", fs::perms::owner_read);
    EXPECT_EQ(unpack(test_list::pack("new", kMask)), "new");

    fs::remove(root / "FileInfo.dat");
    EXPECT_FALSE(unpackFile(source(), target(), kMask));
    test_list::writeFile(root / "FileInfo.dat", test_list::pack("x", kMask));
    EXPECT_FALSE(unpackFile(source(), widePath(root / "missing" / "t"), kMask));
}

}  // namespace
