// The console UI's pure parts: texts, formatting, the screen layout, keys, settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>

#include "contracts/launcher_ui_interface.h"
#include "ui/console/key_decoder.h"
#include "ui/console/screen_model.h"
#include "ui/console/status_text.h"
#include "ui/console/text.h"
#include "ui/console/ui_settings.h"

namespace console_ui {
namespace {

using namespace ui_contract;
using namespace std::chrono_literals;

TEST(ConsoleText, OutsideTextIsMadePrintable) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"clear \x1b[2J screen", "clear ?[2J screen"},  // no escape reaches the terminal
        {"bell\a cr\r lf\n del\x7f", "bell? cr? lf? del?"},
        {"tab\there", "tab here"},
        {"\xc2\x9b"
         "31m",
         "?31m"},  // C1 control (CSI) in UTF-8
        {"bad \xff\xfe utf8 \xc3", "bad ?? utf8 ?"},
        {"overlong \xc0\xaf", "overlong ??"},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

TEST(ConsoleText, WideTextBecomesUtf8) {
    EXPECT_EQ(toUtf8(L"a\u00e9\u65e5"), "a\xc3\xa9\xe6\x97\xa5");
    EXPECT_EQ(toUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "?");  // lone surrogate
    // Past U+FFFF: one unit of UTF-32, a surrogate pair of UTF-16; one character either way.
    EXPECT_EQ(toUtf8(L"a\U0001F600b"),
              "a\xf0\x9f\x98\x80"
              "b");
}

TEST(ConsoleText, FittingCountsColumnsNotBytes) {
    EXPECT_EQ(fitToWidth("short", 10), "short");
    EXPECT_EQ(fitToWidth("a long line of text", 10), "a long ...");
    EXPECT_EQ(displayWidth("\xe6\x97\xa5\xe6\x9c\xac"), 4u);  // two wide characters
    // A wide character that would straddle the cut is left out whole.
    EXPECT_EQ(fitToWidth("ab\xe6\x97\xa5\xe6\x9c\xac\xe6\x97\xa5", 6), "ab...");
    EXPECT_EQ(padToWidth("\xe6\x97\xa5x", 5), "\xe6\x97\xa5x  ");
    EXPECT_EQ(fitToWidth("abcdef", 2), "..");
}

TEST(ConsoleStatus, EveryStatusWordReadsAsASentence) {
    const struct {
        std::wstring word;
        bool duringCheck;
        StatusKind kind;
        std::string text;
    } cases[] = {
        {kReadyUpdate, false, StatusKind::ReadyUpdate, "Checking for updates"},
        {kDownloading, false, StatusKind::Downloading, "Downloading the update"},
        {kArrangement, false, StatusKind::Verifying, "Checking the downloaded update"},
        {kExtracting, false, StatusKind::Extracting, "Installing the update"},
        {kUpdateComplete, false, StatusKind::Complete, "The game is up to date. Ready to play."},
        {kUpdateError, false, StatusKind::Error, "The update failed."},
        {kFileCheckStart, false, StatusKind::FileCheckStart, "Checking the installed files"},
        {kUpdateComplete, true, StatusKind::Complete, "File check finished. Ready to play."},
        {kUpdateError, true, StatusKind::Error, "The file check failed."},
        {std::wstring(kUpdateError) + kCodeNotBase64, false, StatusKind::Error,
         "The update failed: the update archive's check value is damaged (error code 1)."},
        {std::wstring(kUpdateError) + kCodeNotDecryptable, false, StatusKind::Error,
         "The update failed: the update archive's check value cannot be decrypted (error code 2)."},
        {std::wstring(kUpdateError) + kCodeNotHashable, false, StatusKind::Error,
         "The update failed: the downloaded update archive cannot be read (error code 3)."},
        {std::wstring(kUpdateError) + kCodeHashMismatch, false, StatusKind::Error,
         "The update failed: the update archive failed its check (error code 4)."},
        {std::wstring(kUpdateError) + L"code : 9", false, StatusKind::Error,
         "The update failed (code : 9)."},
        {L"NEW_WORD.\x1b", false, StatusKind::Unknown, "Status: NEW_WORD.?"},
        {L"EXTRACTING.", false, StatusKind::Unknown,
         "Status: EXTRACTING."},  // the word has no period
    };
    for (const auto& c : cases) {
        const auto description = describeStatus(c.word, c.duringCheck);
        EXPECT_EQ(description.kind, c.kind) << toUtf8(c.word);
        EXPECT_EQ(description.text, c.text) << toUtf8(c.word);
    }
}

TEST(ConsoleStatus, FileCheckContextEndsWithTheCheck) {
    ScreenModel model;
    model.setStatus(kFileCheckStart);
    EXPECT_EQ(model.setStatus(kUpdateComplete).text, "File check finished. Ready to play.");
    EXPECT_EQ(model.setStatus(kUpdateError).text, "The update failed.");
}

TEST(ConsoleFormat, PercentBarAndRate) {
    const struct {
        Progress progress;
        int percent;
        std::string bar;
    } cases[] = {
        {{0, 0}, 0, "[----------]"},
        {{1, 1}, 100, "[##########]"},
        {{125, 400}, 31, "[###-------]"},
        {{999, 1000}, 99, "[#########-]"},  // never full before the end
        {{5, 0}, 0, "[----------]"},
        {{-3, 10}, 0, "[----------]"},
        {{12, 10}, 100, "[##########]"},
        {{LLONG_MAX - 1, LLONG_MAX}, 99, "[#########-]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentOf(c.progress), c.percent) << c.progress.done << "/" << c.progress.total;
        EXPECT_EQ(progressBar(c.progress, 10), c.bar) << c.progress.done << "/" << c.progress.total;
    }
    const std::map<int, std::string> rates = {{-5, "0 B/s"},
                                              {0, "0 B/s"},
                                              {1023, "1023 B/s"},
                                              {1536, "1.5 KiB/s"},
                                              {1536 * 1024, "1.5 MiB/s"},
                                              {INT_MAX, "2.0 GiB/s"}};
    for (const auto& [rate, text] : rates) EXPECT_EQ(humanRate(rate), text) << rate;
}

TEST(ConsoleScreen, FrameShowsThePlayersLinesAboveTheStatusAndLKeyShowsTheFullLog) {
    ScreenModel model;
    for (int i = 1; i <= 6; ++i) model.addLog("log line " + std::to_string(i));
    model.addLog("download failed : http://a/ : connection refused");
    model.addNote("a remark of the UI");
    model.setStatus(kDownloading);
    model.setCaption("2 / 5");
    model.setRate(3 * 1024 * 1024);
    model.setItemProgress({1024, 4096});
    model.setTotalProgress({125, 400});
    auto rows = model.frame(40, 12);
    ASSERT_EQ(rows.size(), 12u);
    for (const auto& row : rows) EXPECT_EQ(displayWidth(row.text), 40u) << row.text;
    EXPECT_EQ(rows[1].text, std::string(40, ' '));  // the developer lines stay out of sight
    // A line longer than the screen goes on in the next row; nothing of it is cut.
    EXPECT_EQ(rows[2].text, "download failed : http://a/ : connection");
    EXPECT_EQ(rows[3].text, padToWidth("refused", 40));
    EXPECT_EQ(rows[4].text, padToWidth("a remark of the UI", 40));
    EXPECT_EQ(rows[5].text, "------------ Quarn launcher ------------");
    EXPECT_EQ(rows[5].style, RowStyle::Rule);
    EXPECT_EQ(rows[6].text, padToWidth("Downloading the update", 40));
    EXPECT_EQ(rows[6].style, RowStyle::Status);
    // Too little history for a speed: the launcher's lagging rate is not shown instead.
    EXPECT_EQ(rows[7].text, padToWidth("Step 2 of 4: 1.0 KiB of 4.0 KiB, \u2026", 40));
    EXPECT_EQ(rows[8].text, "Item  [######---------------------]  25%");
    EXPECT_EQ(rows[9].text, "Total [########-------------------]  31%");
    EXPECT_EQ(rows[10].style, RowStyle::Keys);
    EXPECT_EQ(rows[10].text, padToWidth("l: full log   q: quit   (c and s wait", 40));
    EXPECT_EQ(rows[11].text, padToWidth("for the update)", 40));

    model.toggleFullLog();
    rows = model.frame(40, 12);
    EXPECT_EQ(rows[0].text, padToWidth("log line 5", 40));  // older lines scrolled away
    EXPECT_EQ(rows[1].text, padToWidth("log line 6", 40));
    EXPECT_EQ(rows[4].text, padToWidth("a remark of the UI", 40));
    EXPECT_TRUE(rows[10].text.starts_with("l: short log   q: quit")) << rows[10].text;

    // NO_COLOR: a failure keeps its emphasis but not its red.
    model.setStatus(kUpdateError);
    const auto statusStyle = [&model] {
        const auto rows = model.frame(40, 12);
        const auto rule = std::find_if(rows.begin(), rows.end(),
                                       [](const auto& row) { return row.style == RowStyle::Rule; });
        return rule + 1 < rows.end() ? rule[1].style : RowStyle::Normal;
    };
    EXPECT_EQ(statusStyle(), RowStyle::StatusError);
    model.setColour(false);
    EXPECT_EQ(statusStyle(), RowStyle::Status);
}

TEST(ConsoleText, WrapsAtBlanksWithoutLosingAnything) {
    const struct {
        std::string text;
        std::size_t columns;
        std::vector<std::string> lines;
    } cases[] = {
        {"", 10, {""}},
        {"fits", 10, {"fits"}},
        {"ten  chars", 10, {"ten  chars"}},  // exactly the width; inner blanks kept
        {"one two three", 7, {"one two", "three"}},
        {"one   two", 5, {"one", "two"}},  // the blanks at a break go
        {"  lead", 10, {"lead"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},                  // a word longer than a line
        {"ab http://x/yyyyyy", 8, {"ab http:", "//x/yyyy", "yy"}},  // filled, then broken
        // Wide characters are never split across the edge; marks stay with their letter.
        {"\xea\xb2\x8c\xec\x9e\x84\xea\xb2\x8c",
         3,
         {"\xea\xb2\x8c", "\xec\x9e\x84", "\xea\xb2\x8c"}},
        {"abe\xcc\x81", 3, {"abe\xcc\x81"}},
    };
    for (const auto& c : cases) {
        const auto lines = wrapToWidth(c.text, c.columns);
        EXPECT_EQ(lines, c.lines) << c.text << " at " << c.columns;
        for (const auto& line : lines) EXPECT_LE(displayWidth(line), c.columns) << line;
    }
}

TEST(ConsoleScreen, KeyFactsAtTheEndOfLongRowsSurviveAnyWidthFromForty) {
    ScreenModel model;
    model.setStatus(kDownloading, Clock::time_point{} + 1s);
    model.setTotalProgress({100, 300});
    model.setItemProgress({3 << 20, 200 << 20}, Clock::time_point{} + 2s);
    const auto now = Clock::time_point{} + 45s;
    const std::string activity = model.activityLine(now);
    ASSERT_TRUE(activity.ends_with("waiting for the server: no data for 43 s")) << activity;
    for (std::size_t width = 40; width <= 120; ++width) {
        std::string shown;
        for (const auto& row : model.frame(width, 12, now)) {
            ASSERT_EQ(displayWidth(row.text), width) << row.text;
            std::string text = row.text;
            while (!text.empty() && text.back() == ' ') text.pop_back();
            shown += text + " ";
        }
        EXPECT_NE(shown.find(activity), std::string::npos) << width << ": " << shown;
        EXPECT_NE(shown.find("(c and s wait for the update)"), std::string::npos) << width;
    }
}

TEST(ConsoleScreen, KeyLineFollowsActionsAndPromptsReplaceIt) {
    ScreenModel model;
    EXPECT_EQ(model.frame(100, 6).back().text.find("c: check"), std::string::npos);
    model.setActionsEnabled(true);
    EXPECT_TRUE(model.frame(100, 6).back().text.starts_with(
        "c: check files   s: start game   l: full log   q: quit"));
    model.setPrompt("End it? (y/n)");
    EXPECT_EQ(model.frame(100, 6).back().style, RowStyle::Prompt);
    EXPECT_TRUE(model.frame(100, 6).back().text.starts_with("End it? (y/n)"));
    model.setStatus(std::wstring(kUpdateError) + kCodeNotHashable);
    EXPECT_EQ(model.frame(100, 6)[1].style, RowStyle::StatusError);
}

TEST(ConsoleScreen, TinyTerminalKeepsTheBottomRows) {
    ScreenModel model;
    model.addLog("hidden");
    const auto rows = model.frame(3, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text.size(), 3u);
    EXPECT_EQ(rows[1].style, RowStyle::Keys);
    EXPECT_TRUE(model.frame(0, 0).empty());
}

TEST(ConsoleScreen, LogKeepsOnlyTheNewestLines) {
    ScreenModel model;
    for (std::size_t i = 0; i < ScreenModel::kLogLinesKept + 5; ++i)
        model.addLog(std::to_string(i));
    EXPECT_EQ(model.logLines().size(), ScreenModel::kLogLinesKept);
    EXPECT_EQ(model.logLines().front(), "5");
}

TEST(ConsoleScreen, AWindowTakesEveryLineOfABurstUpToWhatItAskedFor) {
    ScreenModel model;
    model.addLog("before");
    EXPECT_TRUE(model.takeUnreadLog().empty()) << "off until asked for";
    model.keepUnreadLog(ScreenModel::kLogLinesKept * 2);
    for (std::size_t i = 0; i < ScreenModel::kLogLinesKept * 2 + 3; ++i)
        model.addLog(std::to_string(i));
    model.addNote("a note of ours");
    const auto unread = model.takeUnreadLog();
    ASSERT_EQ(unread.size(), ScreenModel::kLogLinesKept * 2);
    EXPECT_EQ(unread.front(), "4");
    EXPECT_EQ(unread.back(), "a note of ours");
    EXPECT_EQ(model.logLines().size(), ScreenModel::kLogLinesKept);
    EXPECT_TRUE(model.takeUnreadLog().empty());
}

TEST(ConsoleKeys, EscapeSequencesNeverCountAsCommands) {
    KeyDecoder decoder;
    using K = Key::Kind;
    // Arrow right ends in 'C', F1 (SS3) in 'P', Delete in '~': none is a key of its own.
    EXPECT_EQ(decoder.feed("\x1b[C\x1bOP\x1b[3~q"), (std::vector<Key>{{K::Char, 'q'}}));
    EXPECT_EQ(decoder.feed("\x1b"), (std::vector<Key>{{K::Escape}}));
    EXPECT_EQ(decoder.feed("\x1bn\x03\x0c"),
              (std::vector<Key>{{K::Escape}, {K::Char, 'n'}, {K::Interrupt}, {K::Redraw}}));
    EXPECT_EQ(decoder.feed("\x1b[1;5"), std::vector<Key>{});  // sequence split across reads
    EXPECT_EQ(decoder.feed("Dc"), (std::vector<Key>{{K::Char, 'c'}}));
}

TEST(ConsoleSettings, ReadsItsOwnVariablesAndReportsBadValues) {
    std::map<std::string, std::string> env;
    const auto read = [&] {
        return readUiSettings([&](const char* name) -> const char* {
            const auto found = env.find(name);
            return found == env.end() ? nullptr : found->second.c_str();
        });
    };
    const UiSettings defaults = read();
    EXPECT_EQ(defaults.mode, ModeChoice::Automatic);
    EXPECT_FALSE(defaults.fileCheckAfterUpdate || defaults.startGameAfterUpdate ||
                 defaults.endOtherLauncher);
    EXPECT_EQ(defaults.checkBeforeStartup, 0);
    EXPECT_EQ(defaults.checkBeforeUpdate, 0);
    EXPECT_EQ(defaults.logFile, "launcher/ui.log");
    EXPECT_TRUE(defaults.problems.empty());

    env = {{"QUARN_UI_MODE", "Batch"},       {"QUARN_UI_FILE_CHECK", "yes"},
           {"QUARN_UI_START_GAME", "1"},     {"QUARN_UI_END_OTHER_LAUNCHER", "TRUE"},
           {"QUARN_UI_CHECK_STARTUP", "-1"}, {"QUARN_UI_CHECK_UPDATE", "7"},
           {"QUARN_UI_PROGRESS_MS", "250"}};
    const UiSettings chosen = read();
    EXPECT_EQ(chosen.mode, ModeChoice::Batch);
    EXPECT_TRUE(chosen.fileCheckAfterUpdate && chosen.startGameAfterUpdate &&
                chosen.endOtherLauncher);
    EXPECT_EQ(chosen.checkBeforeStartup, -1);
    EXPECT_EQ(chosen.checkBeforeUpdate, 7);
    EXPECT_EQ(chosen.progressIntervalMs, 250);

    env = {{"QUARN_UI_FILE_CHECK", "maybe"},
           {"QUARN_UI_PROGRESS_MS", "0"},
           {"QUARN_UI_CHECK_UPDATE", "3x"}};
    const UiSettings bad = read();
    EXPECT_FALSE(bad.fileCheckAfterUpdate);
    EXPECT_EQ(bad.progressIntervalMs, 1000);
    EXPECT_EQ(bad.checkBeforeUpdate, 0);
    EXPECT_NE(bad.problems.find("QUARN_UI_FILE_CHECK=\"maybe\""), std::string::npos)
        << bad.problems;
    EXPECT_NE(bad.problems.find("QUARN_UI_PROGRESS_MS"), std::string::npos);
    EXPECT_NE(bad.problems.find("QUARN_UI_CHECK_UPDATE"), std::string::npos);
}

}  // namespace
}  // namespace console_ui
