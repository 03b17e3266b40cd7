/*
 * Feeds a CappedLog more lines than it writes, with a recording handler in place of the UI, and
 * compares the recorded lines; the digit grouping is checked on its own.
 */
#include "launcher/transfer/capped_log.h"

#include <gtest/gtest.h>

#include "launcher/ui_bridge/interface_handler.h"
#include "tests/support/ui_recorder.h"

namespace transfer {

namespace {

TEST(CappedLog, WritesTheFirstLinesOfEachCauseAndSummarisesTheRest) {
    RecordingHandler handler;
    const LogCause missing{L"File not found : ", L"files not found"};
    const LogCause crc{L"File crc error : ", L"files with crc errors"};
    CappedLog log(handler);
    // The excess over the cap is exactly the number the summary must show, 1,234,567.
    const std::uint64_t many = CappedLog::kLinesPerCause + 1'234'567;
    for (std::uint64_t i = 0; i < many; ++i) log.write(missing, std::to_wstring(i));
    log.write(crc, L"c");  // another cause has its own count
    // Leaving out zero lines must not produce a summary line for this cause.
    log.leaveOut(crc, 0);
    log.summarise();

    const auto lines = handler.log().logLines();
    // 100 lines of the first cause, one of the second and one summary make 102.
    ASSERT_EQ(lines.size(), CappedLog::kLinesPerCause + 2);
    EXPECT_EQ(lines.front(), "File not found : 0");
    EXPECT_EQ(lines[CappedLog::kLinesPerCause - 1], "File not found : 99");
    EXPECT_EQ(lines[CappedLog::kLinesPerCause], "File crc error : c");
    EXPECT_EQ(lines.back(), "... and 1,234,567 more files not found");

    // Counts start afresh after a summary; lines never formed count too.
    handler.log().clear();
    // Written although this cause had reached its cap before, which shows that summarise() reset
    // it.
    log.write(missing, L"x");
    log.leaveOut(missing, 999'900);
    log.summarise();
    EXPECT_EQ(
        handler.log().logLines(),
        (std::vector<std::string>{"File not found : x", "... and 999,900 more files not found"}));
}

TEST(CappedLog, GroupsDigitsInThrees) {
    // Covers zero, both sides of the first comma and the largest 64-bit value, whose leading group
    // has two digits.
    const std::pair<std::uint64_t, const wchar_t*> cases[] = {
        {0, L"0"},
        {999, L"999"},
        {1000, L"1,000"},
        {999900, L"999,900"},
        {1234567, L"1,234,567"},
        {18446744073709551615u, L"18,446,744,073,709,551,615"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(groupedDigits(value), text) << value;
}

}  // namespace

}  // namespace transfer
