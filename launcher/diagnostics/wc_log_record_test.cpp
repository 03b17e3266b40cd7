#include "launcher/diagnostics/wc_log_record.h"

#include <gtest/gtest.h>

#include "launcher/diagnostics/report_system_info.h"

namespace diagnostics {
namespace {

const platform::LocalTime kTime{2024, 3, 5, 7, 8, 9};

TEST(WCLogRecord, NineContextsFillSevenKeysAndAccumulateInTheEighth) {
    WCLogRecord record;
    for (int i = 1; i <= 9; ++i) record.AddContext(L"text" + std::to_wstring(i));
    EXPECT_EQ(record.contextCount(), 8);
    ASSERT_EQ(record.contexts().size(), 8u);
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(record.contexts().at(L"Context" + std::to_wstring(i)),
                  L"text" + std::to_wstring(i));
    }
    EXPECT_EQ(record.contexts().at(L"Context8"), L"text8    text9");
}

TEST(WCLogRecord, SystemContextsAfterFiveCrashTextsTakeTheLastThreeKeys) {
    WCLogRecord record;
    for (int i = 1; i <= 5; ++i) record.AddContext(L"crash" + std::to_wstring(i));
    record.AddSystemContexts();
    EXPECT_EQ(record.contexts().at(L"Context5"), L"crash5");
    EXPECT_EQ(record.contexts().at(L"Context6").rfind(L"MemInfo = \nTotal Mem : ", 0), 0u);
    EXPECT_EQ(
        record.contexts().at(L"Context6").substr(record.contexts().at(L"Context6").size() - 2),
        L"\n\n");
    EXPECT_EQ(record.contexts().at(L"Context7"), L"LoadMesh = ");
    EXPECT_EQ(record.contexts().at(L"Context8"), L"MD5Item =     LoadStuff = ");
}

TEST(WCLogRecord, BodyWithEmptyGlobalsStartsWithTheTypeThenTheDefaultFields) {
    WCLogGlobals globals;
    WCLogRecord record;
    record.FillDefaultFields(kTime);
    EXPECT_EQ(record.BuildPostBody(globals),
              L"LogType=WCLOG_LAUNCHER_RPT&Channel=-1&CharID=-1&DGID=-1"
              L"&LogTime=2024-03-05 07:08:09&Pos=INVALID&SvrGroup=-1&WID=-1");
    EXPECT_EQ(WCLogRecord(3).BuildPostBody(globals), L"LogType=INVALID_TYPE");
}

// In the form body a value keeps its fields: "&", "%" and "+" are escaped, nothing else
// (spaces, colons, "=", line feeds, other letters go as they are); the fallback file
// keeps the text as it is.
TEST(WCLogRecord, FormBodyEscapesWhatWouldBreakItsFields) {
    WCLogGlobals globals;
    globals.Insert(L"Version", L"-1");
    WCLogRecord record;
    record.AddContext(L"C:\\Games\\R&D 100%+\\launcher.exe a=b\nd: \u00E9");
    EXPECT_EQ(record.BuildPostBody(globals),
              L"LogType=WCLOG_LAUNCHER_RPT&Version=-1"
              L"&Context1=C:\\Games\\R%26D 100%25%2B\\launcher.exe a=b\nd: \u00E9");
    EXPECT_EQ(record.BuildFallbackText(globals),
              L"Version/-1/Context1/C:\\Games\\R&D 100%+\\launcher.exe a=b\nd: \u00E9/");
}

TEST(WCLogRecord, DefaultFieldsReplaceEarlierValues) {
    WCLogRecord record;
    record.FillDefaultFields(kTime);
    record.FillDefaultFields({2025, 12, 31, 23, 59, 58});
    EXPECT_EQ(record.fields().size(), 7u);
    EXPECT_EQ(record.fields().at(L"LogTime"), L"2025-12-31 23:59:58");
}

TEST(WCLogGlobals, SecondFillKeepsTheFirstValues) {
    WCLogGlobals globals;
    FillGlobalFields(globals, [] { return std::wstring(L"KR"); });
    const auto first = globals.entries();
    FillGlobalFields(globals, [] { return std::wstring(L"US"); });
    EXPECT_EQ(globals.entries(), first);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first.at(L"Version"), L"-1");
    EXPECT_EQ(first.at(L"NationCode"), L"KR");
    EXPECT_FALSE(first.at(L"IPAddress").empty());  // an address or "(null)"
    EXPECT_EQ(first.at(L"OSInfo"), GetOsInfoText());
}

}  // namespace
}  // namespace diagnostics
