#include "launcher/logic/refused_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace logic {

namespace {

namespace fs = std::filesystem;

const std::string kDigest(64, 'a');

TEST(RefusedCopy, RecordReadsBackAsWritten) {
    const Sandbox sandbox("refused_copy");
    const fs::path path = sandbox / "clone_refused.txt";
    for (const RefusedCopy& copy :
         {RefusedCopy{kDigest, 400u << 20, "\"5f0c-1900000\"", "Sat, 02 Jan 2027 10:00:00 GMT"},
          RefusedCopy{kDigest, 0, "W/\"x\"", ""}, RefusedCopy{kDigest, 7, "", "yesterday"}}) {
        ASSERT_TRUE(writeRefusedCopy(widePath(path), copy));
        const auto read = readRefusedCopy(widePath(path));
        ASSERT_TRUE(read) << renderRefusedCopy(copy);
        EXPECT_EQ(read->checkDigest, copy.checkDigest);
        EXPECT_EQ(read->size, copy.size);
        EXPECT_EQ(read->etag, copy.etag);
        EXPECT_EQ(read->lastModified, copy.lastModified);
    }
    EXPECT_EQ(checkValueDigest("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// What is sent back to the server comes from here: nothing but one clean header value
// each, or no record at all.
TEST(RefusedCopy, AnythingElseIsNoRecord) {
    const std::string good = "quarn refused copy 1\ncheck " + kDigest + "\nsize 5\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no validator", good},
        {"another header", "quarn refused copy 2\ncheck " + kDigest + "\nsize 5\netag \"x\"\n"},
        {"line break inside a validator", good + "etag \"x\r\nHost: elsewhere\"\n"},
        {"control character", good + "last-modified a\tb\n"},
        {"validator past 256 characters", good + "etag " + std::string(257, 'x') + "\n"},
        {"upper-case digest",
         "quarn refused copy 1\ncheck " + std::string(64, 'A') + "\nsize 5\netag \"x\"\n"},
        {"size with a sign", "quarn refused copy 1\ncheck " + kDigest + "\nsize -5\netag \"x\"\n"},
        {"last line without its end", good + "etag \"x\""},
        {"a line after the validators", good + "etag \"x\"\nurl http://elsewhere/\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) EXPECT_FALSE(parseRefusedCopy(c.text)) << c.what;
    EXPECT_TRUE(parseRefusedCopy(good + "etag \"x\"\n"));

    const Sandbox sandbox("refused_copy_odd");
    EXPECT_FALSE(readRefusedCopy(widePath(sandbox / "missing.txt")));
    fs::create_directory(sandbox / "folder");
    EXPECT_FALSE(readRefusedCopy(widePath(sandbox / "folder")));
    std::ofstream(sandbox / "large.txt") << good << "etag \"x\"\n" << std::string(5000, '\n');
    EXPECT_FALSE(readRefusedCopy(widePath(sandbox / "large.txt")));
}

}  // namespace

}  // namespace logic
