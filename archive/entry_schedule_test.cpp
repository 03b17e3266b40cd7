#include "archive/entry_schedule.h"

#include <gtest/gtest.h>

#include <string>

namespace unpack {

namespace {

// Folders take turns; an entry with the path of an earlier one keeps that one's turn and
// comes after it, whatever folder a reader would give it.
TEST(EntrySchedule, FoldersTakeTurnsAndSamePathsKeepTheirOrder) {
    const std::vector<std::string> folders{"a", "a", "a", "b", "b", "", "a", "c"};
    // Entry 6 has the path of entry 1 (a file written twice); entry 7 that of entry 3,
    // named as a reader that ignores case might (another folder text, the same folder).
    const std::vector<std::ptrdiff_t> predecessors{-1, -1, -1, -1, -1, -1, 1, 3};
    const auto folderOf = [&](std::size_t entry) { return std::string_view(folders[entry]); };
    EXPECT_EQ(spreadOverFolders({0, 1, 2, 3, 4, 5, 6, 7}, predecessors, folderOf),
              (std::vector<std::size_t>{0, 3, 5, 1, 4, 2, 7, 6}));
    // Entries left out are left out; an entry whose predecessor is not placed goes with
    // its own folder.
    EXPECT_EQ(spreadOverFolders({2, 6, 7}, predecessors, folderOf),
              (std::vector<std::size_t>{2, 7, 6}));
    EXPECT_TRUE(spreadOverFolders({}, predecessors, folderOf).empty());
}

// One large folder beside many small ones costs no more than the entries themselves.
TEST(EntrySchedule, ManyFoldersSpreadInLinearTime) {
    constexpr std::size_t kEntries = 400000;
    std::vector<std::string> folders(kEntries);
    std::vector<std::size_t> entries(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
        entries[i] = i;
        folders[i] = i < kEntries / 2 ? "big" : "small" + std::to_string(i);
    }
    const std::vector<std::ptrdiff_t> predecessors(kEntries, -1);
    const auto order = spreadOverFolders(
        entries, predecessors, [&](std::size_t entry) { return std::string_view(folders[entry]); });
    ASSERT_EQ(order.size(), kEntries);
    EXPECT_EQ(order[0], 0u);
    EXPECT_EQ(order[1], kEntries / 2);  // the second folder's turn
}

}  // namespace

}  // namespace unpack
