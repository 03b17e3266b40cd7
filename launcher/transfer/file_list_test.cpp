#include "launcher/transfer/file_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/file_list/file_list_packer.h"

namespace {

file_list::Reading readAll(const std::string& bytes) {
    return file_list::read(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        [] { return true; });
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
    for (const auto& c : cases) EXPECT_EQ(file_list::listedPath(c.listed), c.path) << c.listed;

    // A zero byte ends the name: what follows it is never part of the path that is judged.
    using namespace std::string_view_literals;
    EXPECT_EQ(file_list::listedPath("data/a.dat\0/../../x"sv), L"data/a.dat");
    EXPECT_EQ(file_list::listedPath("..\0x/a"sv), L"..");
    EXPECT_FALSE(file_list::staysInside(file_list::listedPath("..\0x/a"sv)));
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

TEST(FileListReading, StopsAtTheTerminatorTheEndOrWhenStopped) {
    const std::string two = test_list::unpacked({{"a", 1, 1}, {"b", 2, 2}}, false);
    EXPECT_EQ(readAll(two).files.size(), 2u);  // no terminator: the end of the file ends it
    EXPECT_TRUE(readAll(test_list::unpacked({}) + two).files.empty());  // length 0 first
    EXPECT_TRUE(readAll("").files.empty());

    int asked = 0;
    const auto stopped =
        file_list::read(std::span(reinterpret_cast<const std::uint8_t*>(two.data()), two.size()),
                        [&] { return ++asked == 1; });
    EXPECT_EQ(stopped.files.size(), 1u);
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
    const std::string complete = test_list::unpacked({{"last", 1, 2}}, false);
    struct Case {
        const char* what;
        std::string tail;  // what follows the entries above
        std::size_t bad;
    } const cases[] = {
        {"record cut short", complete.substr(0, complete.size() - 1), 7},
        {"name cut short", complete.substr(0, 4), 7},
        {"length cut short", complete.substr(0, 1), 7},
        {"whole", complete, 6},
    };
    for (const auto& c : cases) {
        // An exact-size copy, so that AddressSanitizer sees any read past the end.
        const std::string bytes = entries + c.tail;
        const auto heap = std::make_unique<std::uint8_t[]>(bytes.size());
        std::memcpy(heap.get(), bytes.data(), bytes.size());
        const auto reading =
            file_list::read(std::span(heap.get(), bytes.size()), [] { return true; });

        EXPECT_EQ(reading.badEntries.size(), c.bad) << c.what;
        EXPECT_EQ(reading.badEntries[0], L"../../x");
        EXPECT_EQ(reading.badEntries[4], L".tha/./x");
        EXPECT_EQ(reading.badEntries[5], std::wstring(300, L'x'));
        // The long name framed its entry correctly: what follows it was read as it should.
        EXPECT_TRUE(reading.files.contains(std::wstring(name259.begin(), name259.end()))) << c.what;
        EXPECT_TRUE(reading.files.contains(L"good")) << c.what;
        EXPECT_EQ(reading.files.contains(L"last"), c.bad == 6) << c.what;
        EXPECT_EQ(reading.files.size(), c.bad == 6 ? 3u : 2u) << c.what;
    }
}

}  // namespace
