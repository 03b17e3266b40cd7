#include "launcher/config/file_manifest.h"

#include <gtest/gtest.h>

namespace config {

namespace {

using namespace manifest;

const std::string kDigestA = release::sha256Hex("a");
const std::string kDigestB = release::sha256Hex("b");

std::vector<Entry> sample() {
    return {
        {"data/sub dir/b \xEA\xB0\x80.txt", {7, kDigestB}, 0644},  // blanks and UTF-8 survive
        {"Bin/x64/QuarnMain.exe", {1234567890123, kDigestA}, 0755},
        {"empty", {0, release::sha256Hex("")}, 0},
    };
}

struct Read {
    bool ok = false;
    std::string problem;
    std::vector<Entry> entries;
    int version = 0;
};

// Feeds `packed` in pieces of `piece` bytes, as a download hands them over.
Read readBack(const std::string& packed, std::size_t piece = 1 << 20) {
    Read read;
    Reader reader([&](const Entry& entry) { read.entries.push_back(entry); });
    bool fed = true;
    for (std::size_t at = 0; fed && at < packed.size(); at += piece)
        fed = reader.feed(packed.data() + at, std::min(piece, packed.size() - at));
    read.ok = fed && reader.finish();
    read.problem = reader.problem();
    read.version = reader.version();
    return read;
}

TEST(FileManifest, PackedTextReadsBackInOrderInPiecesOfAnySize) {
    const std::string text = renderText(3, sample());
    ASSERT_FALSE(text.empty());
    const std::string packed = pack(text);
    EXPECT_EQ(packed, pack(text)) << "the same text must pack to the same bytes";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, packed.size()}) {
        SCOPED_TRACE(piece);
        const Read read = readBack(packed, piece);
        ASSERT_TRUE(read.ok) << read.problem;
        EXPECT_EQ(read.version, 3);
        ASSERT_EQ(read.entries.size(), 3u);
        EXPECT_EQ(read.entries[0].path, "Bin/x64/QuarnMain.exe");  // sorted by byte
        EXPECT_EQ(read.entries[0].mode, 0755u);
        EXPECT_EQ(read.entries[0].file.size, 1234567890123u);
        EXPECT_EQ(read.entries[0].file.sha256, kDigestA);
        EXPECT_EQ(read.entries[1].path, "data/sub dir/b \xEA\xB0\x80.txt");
        EXPECT_EQ(read.entries[2].mode, 0u);
    }
    Reader reader({});
    ASSERT_TRUE(reader.feed(packed.data(), packed.size()));
    EXPECT_EQ(reader.packedSize(), packed.size());
    EXPECT_EQ(reader.packedSha256Hex(), release::sha256Hex(packed));
    EXPECT_EQ(reader.files(), 3u);
}

TEST(FileManifest, EntriesThatCannotStandInALineAreNotRendered) {
    const struct {
        const char* name;
        Entry entry;
    } cases[] = {
        {"empty path", {"", {1, kDigestA}, 0644}},
        {"line break", {"a\nfile 0644 1 x b", {1, kDigestA}, 0644}},
        {"NUL", {std::string("a\0b", 3), {1, kDigestA}, 0644}},
        {"too long", {std::string(kMaxPathSize + 1, 'a'), {1, kDigestA}, 0644}},
        {"set-user-ID", {"a", {1, kDigestA}, 04755}},
        {"upper-case digest", {"a", {1, "A" + kDigestA.substr(1)}, 0644}},
        {"twice", {"data/sub dir/b \xEA\xB0\x80.txt", {1, kDigestA}, 0644}},
    };
    for (const auto& c : cases) {
        auto entries = sample();
        entries.push_back(c.entry);
        EXPECT_EQ(renderText(1, entries), "") << c.name;
    }
}

TEST(FileManifest, AnythingButAWholeManifestIsRefusedWithAReason) {
    const std::string good = "quarn file manifest 1\nversion 2\nfiles 2\nfile 0644 1 " + kDigestA +
                             " a\nfile 0755 2 " + kDigestB + " b\n";
    const auto line = [](const std::string& path) {
        return "file 0644 1 " + kDigestA + " " + path + "\n";
    };
    const std::string head = "quarn file manifest 1\nversion 2\nfiles 2\n";
    const std::string packed = pack(good);
    const struct {
        const char* name;
        std::string served;
        const char* problem;
    } cases[] = {
        {"plain text", good, "not a gzip stream"},
        {"cut short", packed.substr(0, packed.size() - 5), "it is cut short"},
        {"a second member after it", packed + pack(line("c")), "bytes follow the end"},
        {"another header", pack("quarn file manifest 2\n" + good.substr(22)),
         "not a file manifest"},
        {"out of order", pack(head + line("b") + line("a")), "paths out of order at a"},
        {"a path twice", pack(head + line("a") + line("a")), "paths out of order at a"},
        {"fewer than announced", pack(head + line("a")), "1 files, it announces 2"},
        {"more than announced", pack(head + line("a") + line("b") + line("c")),
         "more files than the 2"},
        {"mode not octal", pack(head + "file 0648 1 " + kDigestA + " a\n"), "unknown form"},
        {"mode with set-id", pack(head + "file 4755 1 " + kDigestA + " a\n"), "unknown form"},
        {"negative size", pack(head + "file 0644 -1 " + kDigestA + " a\n"), "unknown form"},
        {"short digest", pack(head + "file 0644 1 " + kDigestA.substr(1) + " a\n"), "unknown form"},
        {"no path", pack(head + "file 0644 1 " + kDigestA + "\n"), "unknown form"},
        {"last line open", pack(good.substr(0, good.size() - 1)), "its last line does not end"},
        {"a line too long", pack(head + line(std::string(4096, 'a'))), "a line is too long"},
        {"nothing", "", "it is cut short"},
    };
    for (const auto& c : cases) {
        const Read read = readBack(c.served, 3);
        EXPECT_FALSE(read.ok) << c.name;
        EXPECT_NE(read.problem.find(c.problem), std::string::npos)
            << c.name << ": " << read.problem;
    }
    EXPECT_TRUE(readBack(packed).ok) << readBack(packed).problem;
}

}  // namespace

}  // namespace config
