#include "launcher/transfer/received_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace transfer {
namespace {

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t kWanted = 40 * kMiB;

struct Case {
    const char* name;
    std::vector<TorrentCounts> polls;
    std::vector<std::int64_t> shown;
};

// Sequences of the library's counts, poll by poll, and what the player is shown.
TEST(ReceivedBytes, FollowsThePayloadAsItArrives) {
    const std::vector<Case> cases = {
        {"a web seed's 16 MiB request counts nothing until it is whole",
         {{0, kWanted, 0},
          {0, kWanted, 2 * kMiB},
          {0, kWanted, 8 * kMiB},
          {16 * kMiB, kWanted, 16 * kMiB}},
         {0, 2 * kMiB, 8 * kMiB, 16 * kMiB}},
        {"what stood on disk counts from the start, the payload on top",
         {{4 * kMiB, kWanted, 0}, {6 * kMiB, kWanted, 0}, {6 * kMiB, kWanted, kMiB}},
         {4 * kMiB, 6 * kMiB, 7 * kMiB}},
        {"bytes of a piece that failed its check and bytes received twice do not count",
         {{0, kWanted, 0}, {0, kWanted, 10 * kMiB, 2 * kMiB, kMiB}},
         {0, 7 * kMiB}},
        {"never above what is wanted",
         {{0, kWanted, 0}, {0, kWanted, kWanted + kMiB}},
         {0, kWanted}},
        {"never below the library's own count",
         {{0, kWanted, 0}, {20 * kMiB, kWanted, 12 * kMiB, 4 * kMiB}},
         {0, 20 * kMiB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceivedBytes received;
        std::vector<std::int64_t> shown;
        for (const TorrentCounts& poll : c.polls) shown.push_back(received.shown(poll));
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace
}  // namespace transfer
