#include "launcher/transfer/file_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/encoding.h"
#include "tests/file_list/file_list_packer.h"

namespace transfer {

namespace {

constexpr unsigned kUtf8 = platform::kUtf8CodePage;

// The cases name their files in UTF-8, whatever the system's code page.
file_list::Reading readAll(const std::string& bytes, unsigned codePage = kUtf8) {
    return file_list::read(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        [] { return true; }, codePage);
}

TEST(FileListNames, RewritesSeparatorsAndTheFirstThaFolder) {
    struct Case {
        const char* listed;
        const wchar_t* path;
    } const cases[] = {
        {"data\\sub\\a.dat", L"data/sub/a.dat"}, {"data/tha/a.dat", L"data/a.dat"},
        {"tha/tha/a.dat", L"tha/a.dat"},        // only the first is removed
        {"data/mytha/a.dat", L"data/mya.dat"},  // anywhere in the name, as listed
        {"data\\tha\\a.dat", L"data/a.dat"},    // after the separators are rewritten
        {"d\xc3\xa4t/a.dat", L"d\u00e4t/a.dat"}, {"bad\xff", L""},  // not text
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_list::listedPath(c.listed, kUtf8), c.path) << c.listed;

    // A zero byte ends the name: what follows it is never part of the path that is judged.
    using namespace std::string_view_literals;
    EXPECT_EQ(file_list::listedPath("data/a.dat\0/../../x"sv, kUtf8), L"data/a.dat");
    EXPECT_EQ(file_list::listedPath("..\0x/a"sv, kUtf8), L"..");
    EXPECT_FALSE(file_list::staysInside(file_list::listedPath("..\0x/a"sv, kUtf8)));
}

// Names are text of the list's code page; one that is not names no file, and is
// counted apart from the names refused for where they lead.
TEST(FileListNames, AreDecodedFromTheListsCodePage) {
    const std::string korean = "data/\xC7\xD1\xB1\xDB.txt";  // "data/한글.txt" in CP949
    const std::string bytes =
        test_list::unpacked({{korean, 1, 2}, {"..\\\xC7\xD1.txt", 3, 4}, {"data/plain.txt", 5, 6}});

    const auto cp949 = readAll(bytes, 949);
    EXPECT_EQ(cp949.end, file_list::End::terminator);
    ASSERT_EQ(cp949.files.size(), 2u);
    EXPECT_EQ(cp949.files.at(L"data/\uD55C\uAE00.txt").size, 2u);
    EXPECT_EQ(cp949.badEntries, std::vector<std::wstring>{L"..\\\uD55C.txt"});  // as listed
    EXPECT_EQ(cp949.undecodableCount, 0u);

    const auto utf8 = readAll(bytes, kUtf8);
    ASSERT_EQ(utf8.files.size(), 1u);
    EXPECT_TRUE(utf8.files.contains(L"data/plain.txt"));
    EXPECT_EQ(utf8.badEntries, (std::vector<std::wstring>{L"data/????.txt", L"..\\??.txt"}));
    EXPECT_EQ(utf8.badEntryCount, 2u);
    EXPECT_EQ(utf8.undecodableCount, 2u);
}

// Our publisher writes names in UTF-8 whatever the player's code page: a name that reads
// as UTF-8 is UTF-8 in every code page, and only the others are read in the list's.
TEST(FileListNames, Utf8NamesReadAsUtf8InEveryCodePage) {
    const std::string utf8 = "data/\xED\x95\x9C/caf\xC3\xA9.txt";  // "data/한/café.txt"
    for (const unsigned codePage : {949u, 1252u, kUtf8})
        EXPECT_EQ(file_list::listedPath(utf8, codePage), L"data/\uD55C/caf\u00E9.txt") << codePage;
    EXPECT_EQ(file_list::listedPath("data/\xC7\xD1.txt", 949), L"data/\uD55C.txt");
    EXPECT_EQ(file_list::listedPath("data/\xC7\xD1.txt", kUtf8), L"");
}

TEST(FileListNames, OnlyPathsBelowTheInstallationStayInside) {
    for (const wchar_t* inside :
         {L"a", L"data/a.dat", L"./a", L"a/./b", L"a//b", L"..a/b..", L"a/...", L"ab:c"})
        EXPECT_TRUE(file_list::staysInside(inside)) << inside;
    for (const wchar_t* outside : {L"", L"..", L"../x", L"a/../../x", L"a/..", L"a/../b", L"/etc/x",
                                   L"//host/share/x", L"C:/x", L"c:x"})
        EXPECT_FALSE(file_list::staysInside(outside)) << outside;
}

TEST(FileListReading, ReadsRecordsAndKeepsTheLastOfADuplicate) {
    const std::string bytes = test_list::unpacked({{"data\\a.dat", 0x11223344, 5},
                                                   {"data/b.dat", 0xAABBCCDD, 0xFFFFFFFF},
                                                   {"data/a.dat", 0x55667788, 9}});
    const auto reading = readAll(bytes);
    ASSERT_EQ(reading.files.size(), 2u);
    EXPECT_EQ(reading.files.at(L"data/b.dat").crc, 0xAABBCCDDu);
    EXPECT_EQ(reading.files.at(L"data/b.dat").size, 0xFFFFFFFFu);
    // The second listing wins, with size 0: only an empty file could pass.
    EXPECT_EQ(reading.files.at(L"data/a.dat").crc, 0x55667788u);
    EXPECT_EQ(reading.files.at(L"data/a.dat").size, 0u);
    EXPECT_TRUE(reading.badEntries.empty());
}

TEST(FileListReading, EndsWithItsTerminatorOrBetweenTwoEntries) {
    const std::string two = test_list::unpacked({{"a", 1, 1}, {"b", 2, 2}}, false);
    const auto whole = readAll(two + test_list::unpacked({}));
    EXPECT_EQ(whole.end, file_list::End::terminator);
    EXPECT_EQ(whole.files.size(), 2u);
    const auto unended = readAll(two);
    EXPECT_EQ(unended.end, file_list::End::unmarked);
    EXPECT_EQ(unended.files.size(), 2u);
    EXPECT_EQ(readAll("").end, file_list::End::unmarked);
    EXPECT_EQ(readAll(two + "\x01").end, file_list::End::cutShort);  // half a length

    // Length 0 first: an empty list, and what follows the terminator is never read.
    const auto empty = readAll(test_list::unpacked({}) + two);
    EXPECT_EQ(empty.end, file_list::End::terminator);
    EXPECT_TRUE(empty.files.empty());

    int asked = 0;
    const auto stopped =
        file_list::read(std::span(reinterpret_cast<const std::uint8_t*>(two.data()), two.size()),
                        [&] { return ++asked == 1; });
    EXPECT_EQ(stopped.end, file_list::End::stopped);
    EXPECT_EQ(stopped.files.size(), 1u);
}

TEST(FileListReading, EntriesSplitAcrossReadsComeOutWhole) {
    std::vector<test_list::Entry> entries;
    for (int i = 0; i < 2000; ++i)  // about 200 KiB, more than the reader's buffer
        entries.push_back(
            {"data/" + std::string(static_cast<std::size_t>(i % 250), 'n') + std::to_string(i),
             static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i * 3)});
    const std::string bytes = test_list::unpacked(entries);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
        std::size_t at = 0;
        int failAt = -1;  // the read that fails, counting from 0; -1: none
        int reads = 0;
        const file_list::ReadPiece source = [&](std::uint8_t* buffer, std::size_t capacity) {
            if (reads++ == failAt) return std::int64_t{-1};
            const std::size_t count = std::min({capacity, piece, bytes.size() - at});
            std::memcpy(buffer, bytes.data() + at, count);
            at += count;
            return static_cast<std::int64_t>(count);
        };
        const auto reading = file_list::read(source, [] { return true; });
        EXPECT_EQ(reading.end, file_list::End::terminator) << piece;
        ASSERT_EQ(reading.files.size(), entries.size()) << piece;
        for (const auto& e : entries) {
            const auto& record = reading.files.at(std::wstring(e.name.begin(), e.name.end()));
            ASSERT_EQ(record.crc, e.crc) << piece;
            ASSERT_EQ(record.size, e.size) << piece;
        }
        at = 0, reads = 0, failAt = 2;  // mid-list, whatever the piece size
        EXPECT_EQ(file_list::read(source, [] { return true; }).end, file_list::End::readError);
    }
}

TEST(FileListReading, RefusesHostileNamesAndNeverReadsPastTheEnd) {
    const std::string longName(300, 'x');
    const std::string name259 = "data/" + std::string(254, 'n');
    const std::string entries = test_list::unpacked({{"../../x"},
                                                     {"..\\x"},
                                                     {"a/../../x"},
                                                     {"/etc/x"},
                                                     {".tha/./x"},
                                                     {longName},
                                                     {name259},
                                                     {"good"}},
                                                    false);
    const std::string complete = test_list::unpacked({{"last", 1, 2}});
    struct Case {
        const char* what;
        std::string tail;  // what follows the entries above
        file_list::End end;
    } const cases[] = {
        {"record cut short", complete.substr(0, 19), file_list::End::cutShort},
        {"name cut short", complete.substr(0, 4), file_list::End::cutShort},
        {"length cut short", complete.substr(0, 1), file_list::End::cutShort},
        {"terminator cut short", complete.substr(0, complete.size() - 1), file_list::End::cutShort},
        {"whole", complete, file_list::End::terminator},
    };
    for (const auto& c : cases) {
        // An exact-size copy, so that AddressSanitizer sees any read past the end.
        const std::string bytes = entries + c.tail;
        const auto heap = std::make_unique<std::uint8_t[]>(bytes.size());
        std::memcpy(heap.get(), bytes.data(), bytes.size());
        const auto reading =
            file_list::read(std::span(heap.get(), bytes.size()), [] { return true; });

        EXPECT_EQ(reading.end, c.end) << c.what;
        ASSERT_EQ(reading.badEntries.size(), 6u) << c.what;
        EXPECT_EQ(reading.badEntryCount, 6u) << c.what;
        EXPECT_EQ(reading.badEntries[0], L"../../x");
        EXPECT_EQ(reading.badEntries[4], L".tha/./x");
        EXPECT_EQ(reading.badEntries[5], std::wstring(300, L'x'));
        // The long name framed its entry correctly: what follows it was read as it should.
        EXPECT_TRUE(reading.files.contains(std::wstring(name259.begin(), name259.end()))) << c.what;
        EXPECT_TRUE(reading.files.contains(L"good")) << c.what;
        const bool lastWhole = c.tail.size() >= complete.size() - 2;
        EXPECT_EQ(reading.files.contains(L"last"), lastWhole) << c.what;
    }
}

TEST(FileListReading, KeepsOnlyTheFirstRefusedEntriesButCountsThemAll) {
    std::vector<test_list::Entry> hostile;
    for (int i = 0; i < 100'000; ++i) hostile.push_back({"../" + std::to_string(i)});
    const auto reading = readAll(test_list::unpacked(hostile));
    EXPECT_EQ(reading.end, file_list::End::terminator);
    EXPECT_TRUE(reading.files.empty());
    EXPECT_EQ(reading.badEntries.size(), file_list::kKeptBadEntries);
    EXPECT_EQ(reading.badEntries.back(), L"../" + std::to_wstring(file_list::kKeptBadEntries - 1));
    EXPECT_EQ(reading.badEntryCount, 100'000u);
}

// Every cut of a valid list holds exactly the entries that were whole before the cut,
// with their records; a cut between two entries reads as a list without its end marker,
// any other as cut short.
TEST(FileListReading, EveryPrefixHoldsTheEntriesBeforeTheCut) {
    const std::vector<test_list::Entry> entries = {{"data\\a.dat", 0x11223344, 5},
                                                   {"../x", 1, 1},
                                                   {"d\xc3\xa4t/b.dat", 0xAABBCCDD, 0},
                                                   {"c", 7, 0xFFFFFFFF}};
    const std::string whole = test_list::unpacked(entries);
    std::vector<std::size_t> ends;  // where each entry's bytes end
    for (std::size_t i = 1; i <= entries.size(); ++i)
        ends.push_back(test_list::unpacked({entries.begin(), entries.begin() + i}, false).size());

    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        // An exact-size copy, so that AddressSanitizer sees any read past the end.
        const auto heap = std::make_unique<std::uint8_t[]>(length);
        std::memcpy(heap.get(), whole.data(), length);
        const auto reading = file_list::read(
            std::span(heap.get(), length), [] { return true; }, kUtf8);
        const auto whole_entries = static_cast<std::size_t>(
            std::upper_bound(ends.begin(), ends.end(), length) - ends.begin());
        const bool between =
            length == 0 || (whole_entries > 0 && ends[whole_entries - 1] == length);
        EXPECT_EQ(reading.end, length == whole.size() ? file_list::End::terminator
                               : between              ? file_list::End::unmarked
                                                      : file_list::End::cutShort);
        EXPECT_EQ(reading.badEntryCount, whole_entries >= 2 ? 1u : 0u);
        EXPECT_EQ(reading.files.size(), whole_entries - reading.badEntryCount);
        const std::pair<const wchar_t*, std::size_t> listed[] = {
            {L"data/a.dat", 0}, {L"d\u00e4t/b.dat", 2}, {L"c", 3}};
        for (const auto& [path, index] : listed) {
            const auto found = reading.files.find(path);
            ASSERT_EQ(found != reading.files.end(), index < whole_entries) << path;
            if (found == reading.files.end()) continue;
            EXPECT_EQ(found->second.crc, entries[index].crc);
            EXPECT_EQ(found->second.size, entries[index].size);
        }
    }
}

}  // namespace

}  // namespace transfer
