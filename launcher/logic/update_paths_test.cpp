#include "launcher/logic/update_paths.h"

#include <gtest/gtest.h>

namespace logic {

namespace {

TEST(StepFileName, LastComponentAfterEitherSeparator) {
    const std::pair<std::wstring, std::optional<std::wstring>> cases[] = {
        {L"/Update/torrent/step5.torrent", L"step5.torrent"},
        {L"Update\\files\\step5.zip", L"step5.zip"},
        {L"a/b\\c.zip", L"c.zip"},
        {L"/step.zip", L"step.zip"},
        {L"step.zip", std::nullopt},  // no separator: nothing to cut off
        {L"", std::nullopt},
        {L"/Update/", std::nullopt},
        {L"/Update/..", std::nullopt},
        {L"/Update/.", std::nullopt},
        {L"/Update/..x", L"..x"},
        {std::wstring(L"/Update/..\0x", 12), std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(stepFileName(path), expected);
}

TEST(DownloadProgress, FirstHalfOfTheStep) {
    struct Case {
        std::int64_t done, wanted;
        int k, n;
        std::int64_t expectedDone, expectedTotal;
    } const cases[] = {
        {0, 1000, 1, 1, 0, 100},
        {500, 1000, 2, 4, 125, 400},  // step 2 of 4 at half the bytes
        {1000, 1000, 2, 4, 150, 400},
        {999, 1000, 1, 2, 49, 200},     // integer division
        {0, 0, 3, 3, 250, 300},         // nothing wanted: already downloaded
        {25000, 1000, 2, 2, 150, 200},  // more done than wanted: the half, no more
        {-5, 1000, 1, 1, 0, 100},
        {6LL << 32, 8LL << 32, 1, 1, 37, 100},  // 64-bit sizes do not overflow
    };
    for (const auto& c : cases) {
        const auto progress = downloadProgress(c.done, c.wanted, c.k, c.n);
        EXPECT_EQ(progress.done, c.expectedDone) << c.done << "/" << c.wanted;
        EXPECT_EQ(progress.total, c.expectedTotal);
    }
}

}  // namespace

}  // namespace logic
