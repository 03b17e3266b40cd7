#include "launcher/logic/archive_hasher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "launcher/common/strings.h"
#include "launcher/logic/release_check.h"
#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace logic {

namespace {

// Whatever the torrent let it read ahead, and in whatever steps, the digests are the
// whole archive's, as hashing it in one go after the download gives them.
TEST(ArchiveHasher, DigestsAreTheWholeArchivesWhateverWasReadAhead) {
    Sandbox sandbox("archive_hasher");
    std::string bytes((3 << 20) + 12345, '\0');
    std::mt19937 random(5);
    for (char& byte : bytes) byte = static_cast<char>(random());
    const std::wstring path = widePath(sandbox.write("step.zip", bytes));
    const ArchiveDigests expected = digestArchive(common::toNarrow(path));
    ASSERT_TRUE(expected.read);

    struct Case {
        const char* name;
        std::vector<std::int64_t> advances;
    } const cases[] = {
        {"nothing ahead", {}},
        {"a piece at a time", {1 << 18, 1 << 19, 1 << 20, 2 << 20, 3 << 20}},
        {"told the same or less again", {1 << 20, 1 << 20, 1 << 19, 2 << 20}},
        {"all of it", {static_cast<std::int64_t>(bytes.size())}},
        {"an odd prefix", {12345}},
    };
    for (const bool withSha256 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withSha256 ? ", with SHA-256" : ""));
            ArchiveHasher hasher(path, withSha256);
            for (const std::int64_t bytesFinal : c.advances) hasher.advance(bytesFinal);
            hasher.finish();
            const ArchiveHash hash = hasher.result();
            ASSERT_TRUE(hash.read);
            EXPECT_EQ(hash.hex, expected.sha1Hex);
            EXPECT_EQ(hash.digests.read, withSha256);
            if (withSha256) {
                EXPECT_EQ(hash.digests.sha256Hex, expected.sha256Hex);
                EXPECT_EQ(hash.digests.size, bytes.size());
                EXPECT_EQ(hash.digests.sha1Hex, expected.sha1Hex);
            }
        }
    }
}

TEST(ArchiveHasher, AnArchiveThatCannotBeReadIsUnreadAndOneDroppedStopsItsThread) {
    Sandbox sandbox("archive_hasher");
    {
        ArchiveHasher hasher(widePath(sandbox / "missing.zip"), true);
        hasher.advance(100);
        hasher.finish();
        EXPECT_FALSE(hasher.result().read);
    }
    // A step that ends before its download does drops the hasher half way.
    ArchiveHasher dropped(widePath(sandbox.write("step.zip", std::string(1 << 20, 'x'))), false);
    dropped.advance(1 << 19);
}

}  // namespace

}  // namespace logic
