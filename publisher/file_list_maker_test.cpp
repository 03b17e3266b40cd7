#include "publisher/file_list_maker.h"

#include "launcher/logic/crc32_table.h"
#include "publisher/test_support.h"

namespace publisher {
namespace {

using namespace publisher::testing;

// The launcher's own register loop, byte by byte.
std::uint32_t tableRegister(const std::string& bytes) {
    static constexpr logic::Crc32Table table = logic::buildCrc32Table();
    std::uint32_t reg = 0xFFFFFFFF;
    for (unsigned char b : bytes) reg = (reg >> 8) ^ table[(b ^ reg) & 0xFF];
    return reg;
}

std::string hex8(std::uint32_t value) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", value);
    return hex;
}

class FileListTest : public ScratchTest {};

TEST_F(FileListTest, RegisterIsWhatTheLauncherComputes) {
    std::string large(700000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7919 >> 3);
    const struct {
        const char* what;
        std::string content;
        std::uint32_t expected;
    } cases[] = {
        {"empty file", "", 0xFFFFFFFF},
        {"check string", "123456789", ~0xCBF43926u},
        {"several read buffers", large, tableRegister(large)},
    };
    for (const auto& c : cases) {
        writeFile(dir_ / "f", c.content);
        std::uint32_t crc = 0;
        ASSERT_TRUE(fileCrcRegister(dir_ / "f", crc)) << c.what;
        EXPECT_EQ(crc, c.expected) << c.what;
        EXPECT_EQ(crc, tableRegister(c.content)) << c.what;
    }
    std::uint32_t crc;
    EXPECT_FALSE(fileCrcRegister(dir_ / "missing", crc));
}

TEST_F(FileListTest, PackedListUnpacksWithZlibAfterUnmasking) {
    writeFile(dir_ / "game/data/a.dat", "alpha");
    writeFile(dir_ / "game/Bin/client.bin", std::string(100000, 'c'));
    writeFile(dir_ / "game/empty", "");
    std::vector<GameFile> files;
    std::vector<FileListEntry> entries;
    std::string error;
    ASSERT_TRUE(collectGameFiles(dir_ / "game", files, error)) << error;
    ASSERT_TRUE(makeFileList(files, entries, error)) << error;
    const Mask mask{0x12, 0x34, 0x56, 0x78};
    writeFile(dir_ / "FileInfo.dat", packFileList(serializeFileList(entries), mask));

    // An outside reader: unmask four bytes, raw inflate, walk the entries.
    const std::string script =
        "import sys, zlib, struct\n"
        "d = bytearray(open(sys.argv[1], 'rb').read())\n"
        "for i, m in enumerate([0x12, 0x34, 0x56, 0x78]): d[i] ^= m\n"
        "raw = zlib.decompress(bytes(d), -15)\n"
        "at = 0\n"
        "while True:\n"
        "    n, = struct.unpack_from('<H', raw, at)\n"
        "    if n == 0: break\n"
        "    name = raw[at + 2:at + 2 + n].decode()\n"
        "    crc, size, unused = struct.unpack_from('<IIQ', raw, at + 2 + n)\n"
        "    print('%s %d %08X %d' % (name, size, crc, unused))\n"
        "    at += 2 + n + 16\n"
        "print('end', len(raw) - at)\n";
    writeFile(dir_ / "read.py", script);
    EXPECT_EQ(shell("python3 " + quoted(dir_ / "read.py") + " " + quoted(dir_ / "FileInfo.dat")),
              "Bin/client.bin 100000 " + hex8(tableRegister(std::string(100000, 'c'))) + " 0\n" +
                  "data/a.dat 5 " + hex8(tableRegister("alpha")) + " 0\n" +
                  "empty 0 FFFFFFFF 0\n"
                  "end 2\n");

    // And our own unpacker for inspection reads the same.
    std::string raw;
    std::vector<FileListEntry> back;
    ASSERT_TRUE(unpackFileList(readFile(dir_ / "FileInfo.dat"), mask, raw, error)) << error;
    ASSERT_TRUE(parseFileList(raw, back, error)) << error;
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].name, "data/a.dat");
    EXPECT_EQ(back[1].crc, tableRegister("alpha"));
    EXPECT_FALSE(unpackFileList(readFile(dir_ / "FileInfo.dat"), Mask{1, 2, 3, 4}, raw, error));
}

TEST_F(FileListTest, NamesTheLauncherWouldMisreadAreRefused) {
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"data/a.dat", true},      {std::string(259, 'n'), true}, {std::string(260, 'n'), false},
        {"data/tha/a.dat", false},                          // the launcher drops the first "tha/"
        {"matha/x.dat", false},    {"data\\a.dat", false},  // read as a folder separator
    };
    for (const auto& c : cases) {
        writeFile(dir_ / "file", "x");
        std::vector<FileListEntry> entries;
        std::string error;
        GameFile file;
        file.name = c.name, file.source = dir_ / "file", file.size = 1;
        EXPECT_EQ(makeFileList({file}, entries, error), c.accepted)
            << c.name.substr(0, 40) << " " << error;
    }
}

TEST_F(FileListTest, DamagedListsAreReported) {
    const std::string good = serializeFileList({{"a", 1, 2}, {"bb", 3, 4}});
    std::vector<FileListEntry> entries;
    std::string error, raw;
    ASSERT_TRUE(parseFileList(good, entries, error));
    EXPECT_EQ(entries.size(), 2u);
    ASSERT_TRUE(parseFileList(good.substr(0, good.size() - 2), entries, error));  // no terminator
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_FALSE(parseFileList(good.substr(0, 10), entries, error));
    EXPECT_NE(error.find("cut short"), std::string::npos);

    const Mask mask{9, 8, 7, 6};
    const std::string packed = packFileList(good, mask);
    EXPECT_FALSE(unpackFileList(packed.substr(0, packed.size() - 1), mask, raw, error));
    EXPECT_FALSE(unpackFileList("<html>Down for maintenance</html>", mask, raw, error));
    ASSERT_TRUE(unpackFileList(packed, mask, raw, error)) << error;
    EXPECT_EQ(raw, good);
    // What follows the final block is not read, by the launcher either.
    ASSERT_TRUE(unpackFileList(packed + "junk", mask, raw, error)) << error;
    EXPECT_EQ(raw, good);
}

TEST(MaskTest, ParsesExactlyEightHexDigits) {
    Mask mask;
    ASSERT_TRUE(parseMask("5ac3963E", mask));
    EXPECT_EQ(mask, (Mask{0x5A, 0xC3, 0x96, 0x3E}));
    for (const char* bad : {"", "5AC396", "5AC3963E00", "5AC3963G"})
        EXPECT_FALSE(parseMask(bad, mask)) << bad;
}

}  // namespace
}  // namespace publisher
