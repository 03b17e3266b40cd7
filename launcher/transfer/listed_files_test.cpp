#include "launcher/transfer/listed_files.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace transfer {

namespace {

std::wstring pathNumber(std::size_t i) {
    return L"data/d" + std::to_wstring(i % 200) + L"/f" + std::to_wstring(i) + L".dat";
}

TEST(ListedFiles, FindsEveryPathAfterManyGrowthsAndKeepsTheFirstOrder) {
    FileList files;
    constexpr std::size_t kCount = 50'000;  // many table growths and text blocks
    for (std::size_t i = 0; i < kCount; ++i) {
        const auto [entry, added] = files.tryEmplace(pathNumber(i), {std::uint32_t(i), 1});
        ASSERT_TRUE(added) << i;
        ASSERT_EQ(entry->first, pathNumber(i));
    }
    // Listed again: the entry stays where it was, with its first record, until changed.
    const auto [again, added] = files.tryEmplace(pathNumber(7), {99, 99});
    EXPECT_FALSE(added);
    EXPECT_EQ(again->second.crc, 7u);
    again->second.size = 0;

    FileList moved = std::move(files);  // the views into the text survive a move
    ASSERT_EQ(moved.size(), kCount);
    std::size_t i = 0;
    for (const auto& [path, record] : moved) {
        ASSERT_EQ(path, pathNumber(i)) << i;
        ASSERT_EQ(record.crc, i);
        ASSERT_EQ(moved.at(pathNumber(i)).crc, i);
        ++i;
    }
    EXPECT_EQ(moved.at(pathNumber(7)).size, 0u);
}

// A list of a few hundred thousand paths holds some that share all 32 bits of hash the
// list keeps: each is an entry of its own, found under its own name only.
TEST(ListedFiles, PathsSharingTheirHashStayApart) {
    std::unordered_map<std::uint32_t, std::size_t> seen;
    std::wstring first;
    std::wstring second;
    for (std::size_t i = 0; i < 2'000'000 && first.empty(); ++i) {
        const auto [at, fresh] = seen.try_emplace(listedPathHash(pathNumber(i)), i);
        if (!fresh) {
            first = pathNumber(at->second);
            second = pathNumber(i);
        }
    }
    ASSERT_FALSE(first.empty()) << "no two paths share a hash";
    ASSERT_EQ(listedPathHash(first), listedPathHash(second));
    for (const bool firstFirst : {true, false}) {
        FileList files;
        const std::wstring& a = firstFirst ? first : second;
        const std::wstring& b = firstFirst ? second : first;
        EXPECT_TRUE(files.tryEmplace(a, {1, 10}).second);
        EXPECT_TRUE(files.tryEmplace(b, {2, 20}).second) << "taken for " << a.size();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files.at(a).crc, 1u);
        EXPECT_EQ(files.at(b).crc, 2u);
        EXPECT_EQ(files.find(b)->first, b);
        for (std::size_t grown = 0; grown < 200; ++grown) {  // both survive the table's growth
            files.tryEmplace(L"more/" + std::to_wstring(grown), {});
        }
        EXPECT_EQ(files.at(a).crc, 1u);
        EXPECT_EQ(files.at(b).crc, 2u);
    }
}

TEST(ListedFiles, TellsMissingPathsApart) {
    FileList files;
    EXPECT_TRUE(files.empty());
    EXPECT_FALSE(files.contains(L"a"));  // nothing allocated yet
    EXPECT_THROW((void)files.at(L"a"), std::out_of_range);

    // Paths that share a prefix, differ in case, or are longer than a text block.
    const std::wstring huge(100'000, L'x');
    for (const std::wstring& path : {std::wstring(L"a"), std::wstring(L"A"), std::wstring(L"a/b"),
                                     std::wstring(L"\u00e4"), huge, std::wstring(L"")})
        EXPECT_TRUE(files.tryEmplace(path, {1, 2}).second);
    for (const std::wstring& path : {std::wstring(L"a"), std::wstring(L"A"), std::wstring(L"a/b"),
                                     std::wstring(L"\u00e4"), huge, std::wstring(L"")})
        EXPECT_TRUE(files.contains(path));
    for (const wchar_t* missing : {L"a/", L"b", L"a/b/c", L"\u00c4"})
        EXPECT_EQ(files.find(missing), files.end()) << missing;
    EXPECT_FALSE(files.contains(huge + L"x"));
    EXPECT_EQ(files.size(), 6u);
}

}  // namespace

}  // namespace transfer
