// What the player reads about the running work: speed and time left measured over wall
// time, the step, sizes, the quiet server, the file check, the reason of a failure, and
// how wide text is on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "contracts/launcher_ui_interface.h"
#include "tests/support/sandbox.h"
#include "ui/console/download_meter.h"
#include "ui/console/log_lines.h"
#include "ui/console/screen_model.h"
#include "ui/console/terminal_kind.h"
#include "ui/console/text.h"

namespace console_ui {
namespace {

using namespace ui_contract;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const Clock::time_point t0 = Clock::time_point{} + 1000s;

// A download fed as the torrent reports it: a count every `every`, `rate` bytes a second.
struct Feed {
    DownloadMeter& meter;
    std::int64_t total;
    Clock::duration every = 100ms;
    std::int64_t done = 0;

    // Reports from `from` (exclusive) to `until` (inclusive).
    void flow(Clock::time_point from, Clock::time_point until, std::int64_t rate) {
        for (auto at = from + every; at <= until; at += every) {
            done += static_cast<std::int64_t>(rate * std::chrono::duration<double>(every).count());
            meter.sample(at, done, total);
        }
    }
    void quiet(Clock::time_point from, Clock::time_point until) { flow(from, until, 0); }
};

double shown(const DownloadMeter& meter, Clock::time_point now) {
    return static_cast<double>(meter.bytesPerSecond(now).value_or(-1));
}

TEST(DownloadMeter, NoFigureUntilTheFlowIsSeenThenTheTrueOne) {
    constexpr std::int64_t kRate = 20 << 20;  // what the server really sends
    // However long the server took to send its first byte, and however the polls fall,
    // the first figure shown is the true speed or none.
    const struct {
        const char* name;
        Clock::duration connecting;
        Clock::duration every;
    } cases[] = {
        {"first byte at once", 0ms, 100ms},
        {"two seconds finding the server", 2s, 100ms},
        {"counts every 50 ms", 300ms, 50ms},
        {"counts every 250 ms", 1s, 250ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadMeter meter;
        meter.start(t0);
        Feed feed{meter, 1LL << 33, c.every};
        feed.quiet(t0, t0 + c.connecting);
        const auto flowing = t0 + c.connecting;
        std::optional<double> first;
        auto at = flowing;
        for (; at < flowing + 3s && !first; at += feed.every) {
            feed.flow(at, at + feed.every, kRate);
            if (meter.bytesPerSecond(at + feed.every)) {
                first = shown(meter, at + feed.every);
                EXPECT_GE(at + feed.every - flowing, DownloadMeter::kLeastHistory);
            }
        }
        ASSERT_TRUE(first);
        EXPECT_NEAR(*first, kRate, kRate * 0.05);
        EXPECT_FALSE(meter.stalled(at));
        EXPECT_EQ(meter.secondsLeft(kRate), (feed.total - feed.done + kRate - 1) / kRate);
    }
}

TEST(DownloadMeter, FollowsAChangeAndAStallAndRecoversWithinASecond) {
    constexpr std::int64_t kRate = 3 << 20;
    DownloadMeter meter;
    meter.start(t0);
    Feed feed{meter, 1LL << 33};
    feed.flow(t0, t0 + 6s, kRate);
    EXPECT_NEAR(shown(meter, t0 + 6s), kRate, kRate * 0.01);

    // The server halves its speed: within the window the figure follows.
    feed.flow(t0 + 6s, t0 + 10s, kRate / 2);
    EXPECT_NEAR(shown(meter, t0 + 10s), kRate / 2.0, kRate * 0.02);

    // Nothing comes any more: the speed falls instead of freezing, the time left is no
    // longer told (it is the owner's to drop), and after a while the wait is counted.
    feed.quiet(t0 + 10s, t0 + 40s);
    EXPECT_FALSE(meter.stalled(t0 + 10s + 500ms));
    EXPECT_TRUE(meter.stalled(t0 + 12s));
    EXPECT_LT(shown(meter, t0 + 13s), kRate / 4.0);
    EXPECT_FALSE(meter.quietFor(t0 + 19s));
    EXPECT_EQ(meter.quietFor(t0 + 40s), 30s);

    // The data comes again at full speed: the thirty quiet seconds do not count, and the
    // true figure is back within a second.
    feed.flow(t0 + 40s, t0 + 40s + 400ms, kRate);
    EXPECT_FALSE(meter.bytesPerSecond(t0 + 40s + 400ms));
    EXPECT_FALSE(meter.stalled(t0 + 40s + 400ms));
    feed.flow(t0 + 40s + 400ms, t0 + 41s, kRate);
    EXPECT_NEAR(shown(meter, t0 + 41s), kRate, kRate * 0.05);
}

TEST(DownloadMeter, ASlowFlowInCoarseStepsIsNoStall) {
    // A block of 16 KiB every two seconds: each count is a change after a long gap, but
    // the gap is the flow's usual one.
    DownloadMeter meter;
    meter.start(t0);
    Feed feed{meter, 1LL << 30, 2s};
    feed.flow(t0, t0 + 20s, 8 << 10);
    EXPECT_NEAR(shown(meter, t0 + 20s + 1s), 8 << 10, 100);
    EXPECT_FALSE(meter.stalled(t0 + 20s + 1500ms));
    EXPECT_TRUE(meter.stalled(t0 + 20s + 7s));
}

TEST(DownloadMeter, EdgeCases) {
    DownloadMeter meter;
    meter.sample(t0, 10, 100);  // before a start: ignored
    EXPECT_EQ(meter.total(), 0);
    meter.start(t0);
    EXPECT_EQ(meter.quietFor(t0 + 12s), 12s);  // no byte yet: counted from the start
    EXPECT_FALSE(meter.bytesPerSecond(t0 + 12s));
    meter.sample(t0 + 1s, 500, 100);  // more than wanted is capped
    EXPECT_EQ(meter.done(), 100);
    meter.sample(t0 + 2s, 10, 100);  // started over: old history is dropped
    meter.sample(t0 + 2500ms, 20, 100);
    meter.sample(t0 + 3500ms, 30, 100);
    EXPECT_NEAR(shown(meter, t0 + 3500ms), 10, 1);  // counted from the first new count
    EXPECT_FALSE(meter.secondsLeft(0));
    meter.finish();
    EXPECT_EQ(meter.done(), 100);
    EXPECT_FALSE(meter.quietFor(t0 + 100s));  // a finished download is not waiting
    EXPECT_FALSE(meter.stalled(t0 + 100s));

    // Bytes already on disk when the torrent first reports are no download speed.
    meter.start(t0);
    Feed feed{meter, 1LL << 30};
    feed.done = 500 << 20;
    feed.flow(t0, t0 + 2s, 1 << 20);
    EXPECT_NEAR(shown(meter, t0 + 2s), 1 << 20, 1 << 14);
}

TEST(ProgressText, UnitsDurationsAndTheStepFromTheTotal) {
    EXPECT_EQ(humanBytes(-1), "0 B");
    EXPECT_EQ(humanBytes(1023), "1023 B");
    EXPECT_EQ(humanBytes(200LL * 1024 * 1024), "200.0 MiB");
    EXPECT_EQ(humanBytes(5LL << 40), "5.0 TiB");
    EXPECT_EQ(humanDuration(59), "59 s");
    EXPECT_EQ(humanDuration(60), "1 min");
    EXPECT_EQ(humanDuration(200), "3 min 20 s");
    EXPECT_EQ(humanDuration(7500), "2 h 5 min");

    using K = StatusKind;
    const struct {
        Progress total;
        StatusKind phase;
        std::int64_t k;  // 0: no step
        std::int64_t n;
    } cases[] = {
        {{100, 400}, K::Downloading, 2, 4},  // step 2's download starts at 100
        {{125, 400}, K::Downloading, 2, 4},
        {{150, 400}, K::Verifying, 2, 4},
        {{150, 400}, K::Extracting, 2, 4},  // extraction starts at 150 ...
        {{200, 400}, K::Extracting, 2, 4},  // ... and ends at 200
        {{400, 400}, K::Extracting, 4, 4},
        {{900, 400}, K::Downloading, 4, 4},  // out of range: clamped
        {{1, 1}, K::Complete, 0, 0},         // (1, 1) is no step count
        {{3, 250}, K::Downloading, 0, 0},
        {{-5, 400}, K::Downloading, 0, 0},
    };
    for (const auto& c : cases) {
        const auto step = stepOf(c.total, c.phase);
        EXPECT_EQ(step ? step->k : 0, c.k) << c.total.done << "/" << c.total.total;
        EXPECT_EQ(step ? step->n : 0, c.n) << c.total.done << "/" << c.total.total;
    }
}

TEST(LogLines, FailureCausesAreToldFromDeveloperLines) {
    const struct {
        const char* line;
        LogKind kind;
    } cases[] = {
        {"download failed : http://127.0.0.1:1/x : connection refused", LogKind::FailureCause},
        {"urlinfo_new.ini could not be downloaded from either address", LogKind::FailureCause},
        {"the update list holds no step", LogKind::FailureCause},
        {"this installation names no update server (launcher/update.cfg)", LogKind::FailureCause},
        {"update task failed: bad_alloc", LogKind::FailureCause},
        {"not enough disk space : /g/launcher/update : 0 bytes free, 9 bytes needed",
         LogKind::FailureCause},
        {"download failed : http://s/x : larger than the 3 bytes allowed", LogKind::FailureCause},
        {"installed version 2 has not reached the latest version 3", LogKind::FailureCause},
        {"game start failed : /g/QuarnMain.exe (Permission denied)", LogKind::GameStartFailed},
        {"File crc error : data/a.dat", LogKind::CheckResult},
        {"updafe fail : data/a.dat", LogKind::CheckResult},
        {"total count : 2", LogKind::CheckResult},
        {"file hash : ABC,ABC", LogKind::Detail},
        {"\xec\x9a\x94\xec\xb2\xad \xec\xa3\xbc\xec\x86\x8c : http://127.0.0.1/a", LogKind::Detail},
        {"-----------------------------------------------------", LogKind::Detail},
        {"step_0002.zip download complete", LogKind::Detail},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyLog(c.line), c.kind) << c.line;
}

TEST(ActivityLine, EachPhaseSaysWhatIsDoneAndHowFar) {
    ScreenModel model;
    model.setStatus(kReadyUpdate, t0);
    model.setStatus(kDownloading, t0);
    model.setTotalProgress({100, 300});
    EXPECT_EQ(model.activityLine(t0), "Step 2 of 3: starting the download");
    // Too little seen for a true speed: none is shown.
    model.setItemProgress({0, 20 * 1024 * 1024}, t0);
    EXPECT_EQ(model.activityLine(t0), "Step 2 of 3: 0 B of 20.0 MiB, \u2026");
    model.setItemProgress({0, 20 * 1024 * 1024}, t0 + 100ms);
    for (int tick = 1; tick <= 30; ++tick)
        model.setItemProgress({tick * 1024 * 1024 / 10, 20 * 1024 * 1024}, t0 + tick * 100ms);
    // The launcher's rate lags far behind the real one: it is never shown.
    model.setRate(200 * 1024);
    EXPECT_EQ(model.activityLine(t0 + 3s),
              "Step 2 of 3: 3.0 MiB of 20.0 MiB, 1.0 MiB/s, 17 s left");
    // In a stall the speed falls and the time left is not told.
    EXPECT_EQ(model.activityLine(t0 + 5s), "Step 2 of 3: 3.0 MiB of 20.0 MiB, 606.0 KiB/s");
    // A server that sends nothing is shown as such; there is no time-out.
    EXPECT_EQ(model.activityLine(t0 + 43s),
              "Step 2 of 3: 3.0 MiB of 20.0 MiB, waiting for the server: no data for 40 s");
    model.setItemProgress({1, 1}, t0 + 50s);  // the torrent has finished
    model.setStatus(kArrangement, t0 + 51s);
    EXPECT_EQ(model.activityLine(t0 + 51s), "Step 2 of 3: 20.0 MiB downloaded");
    model.setStatus(kExtracting, t0 + 52s);
    model.setItemProgress({45000, 100000}, t0 + 53s);  // extraction is not download bytes
    model.setTotalProgress({172, 300});
    EXPECT_EQ(model.activityLine(t0 + 53s), "Step 2 of 3: 45 % installed");
    model.setStatus(kUpdateComplete, t0 + 54s);
    EXPECT_EQ(model.activityLine(t0 + 54s), "");

    model.setStatus(kFileCheckStart, t0);
    model.setItemProgress({0, 1}, t0);
    EXPECT_EQ(model.activityLine(t0), "Getting the list of files");
    model.addLog("File crc error : data/a.dat");
    model.setItemProgress({120, 3400}, t0);
    EXPECT_EQ(model.activityLine(t0), "Checking 120 of 3,400 files, 1 damaged");
    model.setItemProgress({3400, 3400}, t0);
    model.addLog("file update : data/a.dat");
    model.setItemProgress({0, 1}, t0);
    EXPECT_EQ(model.activityLine(t0), "Repairing 1 of 1 file");
}

// One event of a run as the launcher reports it, at `at` after t0.
struct Event {
    enum Kind { Status, Item, Total, Plan, Activity } kind;
    Clock::duration at{};
    const wchar_t* word = nullptr;
    Progress progress{};
    std::vector<std::int64_t> plan{};
    LauncherActivity activity{};
};

struct FigureCase {
    const char* name;
    std::vector<Event> events;
    std::string activity;  // the activity line after the events
    std::string update;    // the whole update's line
    int itemPercent;       // the bars as drawn
    int totalPercent;
};

constexpr std::int64_t kMiB = 1 << 20;

// A download of step 2 of 3 (steps of 10, 20 and 30 MiB) at 1 MiB/s for 3 s.
std::vector<Event> secondStepDownloading() {
    std::vector<Event> events = {{Event::Status, 0s, kReadyUpdate},
                                 {Event::Plan, 0s, nullptr, {}, {10 * kMiB, 20 * kMiB, 30 * kMiB}},
                                 {Event::Status, 0s, kDownloading},
                                 {Event::Total, 0s, nullptr, {100, 300}}};
    for (int tick = 0; tick <= 30; ++tick)
        events.push_back({Event::Item, tick * 100ms, nullptr, {tick * kMiB / 10, 20 * kMiB}});
    return events;
}

std::vector<Event> with(std::vector<Event> events, const std::vector<Event>& more) {
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

TEST(Figures, TheUpdateRepairsAndTheFlushReadAsTheyAre) {
    const LauncherActivity writing{LauncherActivity::Kind::Writing};
    const std::vector<FigureCase> cases = {
        {"the whole update's bytes and time left come from the plan; the total bar by bytes",
         secondStepDownloading(), "Step 2 of 3: 3.0 MiB of 20.0 MiB, 1.0 MiB/s, 17 s left",
         "Whole update: 13.0 MiB of 60.0 MiB, 1.0 MiB/s, 47 s left", 15, 19},
        {"a plan without stated sizes gives no whole-update line; the bar counts steps",
         {{Event::Status, 0s, kReadyUpdate},
          {Event::Plan, 0s, nullptr, {}, {}},
          {Event::Status, 0s, kDownloading},
          {Event::Total, 0s, nullptr, {0, 100}},
          {Event::Item, 0s, nullptr, {0, 10 * kMiB}},
          {Event::Item, 100ms, nullptr, {kMiB, 10 * kMiB}}},
         "Step 1 of 1: 1.0 MiB of 10.0 MiB, \u2026",
         "",
         10,
         0},
        {"a plan whose step count differs from the launcher's is not used",
         {{Event::Status, 0s, kReadyUpdate},
          {Event::Plan, 0s, nullptr, {}, {10 * kMiB}},
          {Event::Status, 0s, kDownloading},
          {Event::Total, 0s, nullptr, {0, 200}},
          {Event::Item, 0s, nullptr, {0, 10 * kMiB}}},
         "Step 1 of 2: 0 B of 10.0 MiB, \u2026",
         "",
         0,
         0},
        {"installing: the step's download counts whole, its installation by its share",
         with(secondStepDownloading(), {{Event::Status, 4s, kExtracting},
                                        {Event::Item, 4s, nullptr, {50000, 100000}},
                                        {Event::Total, 4s, nullptr, {175, 300}}}),
         "Step 2 of 3: 50 % installed", "Whole update: 30.0 MiB of 60.0 MiB", 50, 41},
        {"every entry out and the library still writing: said so, the step counts done",
         with(secondStepDownloading(), {{Event::Status, 4s, kExtracting},
                                        {Event::Item, 4s, nullptr, {100000, 100000}},
                                        {Event::Total, 4s, nullptr, {200, 300}},
                                        {Event::Activity, 4s, nullptr, {}, {}, writing}}),
         "Step 2 of 3: Writing to disk", "Whole update: 30.0 MiB of 60.0 MiB", 100, 50},
        {"the next step's status ends the flush",
         with(secondStepDownloading(), {{Event::Status, 4s, kExtracting},
                                        {Event::Activity, 4s, nullptr, {}, {}, writing},
                                        {Event::Status, 5s, kDownloading},
                                        {Event::Total, 5s, nullptr, {200, 300}},
                                        {Event::Item, 5s, nullptr, {0, 30 * kMiB}}}),
         "Step 3 of 3: 0 B of 30.0 MiB, \u2026", "Whole update: 30.0 MiB of 60.0 MiB, \u2026", 0,
         50},
        {"a check counts its files with their thousands marked",
         {{Event::Status, 0s, kFileCheckStart}, {Event::Item, 0s, nullptr, {1234, 5000}}},
         "Checking 1,234 of 5,000 files",
         "",
         24,
         0},
        {"repairs: the file being fetched, the bytes of all; the item bar by bytes",
         {{Event::Status, 0s, kFileCheckStart},
          {Event::Item, 0s, nullptr, {5000, 5000}},
          {Event::Activity,
           0s,
           nullptr,
           {},
           {},
           {LauncherActivity::Kind::Repairing, 2, 5, 4300000, 12 * kMiB}},
          {Event::Item, 0s, nullptr, {0, 5}}},
         "Repairing 3 of 5 files, 4.1 MiB of 12.0 MiB",
         "",
         34,
         0},
    };
    for (const FigureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenModel model;
        for (const Event& e : c.events) {
            switch (e.kind) {
                case Event::Status:
                    model.setStatus(e.word, t0 + e.at);
                    break;
                case Event::Item:
                    model.setItemProgress(e.progress, t0 + e.at);
                    break;
                case Event::Total:
                    model.setTotalProgress(e.progress);
                    break;
                case Event::Plan:
                    model.setPlanSizes(e.plan, !e.plan.empty());
                    break;
                case Event::Activity:
                    model.setActivity(e.activity);
                    break;
            }
        }
        const auto now = t0 + c.events.back().at;
        EXPECT_EQ(model.activityLine(now), c.activity);
        EXPECT_EQ(model.updateLine(now), c.update);
        EXPECT_EQ(percentOf(model.itemBar()), c.itemPercent);
        EXPECT_EQ(percentOf(model.totalBar()), c.totalPercent);
        // The screen draws them all without a fault at any width.
        for (const std::size_t width : {40u, 80u})
            EXPECT_EQ(model.frame(width, 12, now).size(), 12u);
    }
}

TEST(ActivityLine, FailureShowsTheLastCauseOfItsOwnRunAndAFailedGameStartIsShown) {
    ScreenModel model;
    model.addLog("download failed : http://old/ : connection refused");  // an earlier run
    model.setStatus(kReadyUpdate);
    model.addLog("http://127.0.0.1/step1.torrent");
    model.setStatus(kUpdateError);
    EXPECT_EQ(model.activityLine({}), "Reason: not reported; press l for the full log");
    model.setFullLogHint("open Details for the full log");  // as the windows have it
    EXPECT_EQ(model.activityLine({}), "Reason: not reported; open Details for the full log");
    model.setFullLogHint("press l for the full log");

    model.setStatus(kReadyUpdate);
    model.addLog("download failed : http://a/u.ini : connection refused");
    model.addLog("urlinfo_new.ini could not be downloaded from either address");
    model.addLog("urlinfo url1 http://a/");  // a detail after it changes nothing
    model.setStatus(kUpdateError);
    EXPECT_EQ(model.failureReason(), "urlinfo_new.ini could not be downloaded from either address");
    const auto rows = model.frame(70, 7);
    EXPECT_EQ(rows[2].text, padToWidth("The update failed.", 70));
    EXPECT_EQ(rows[2].style, RowStyle::StatusError);
    EXPECT_EQ(
        rows[3].text,
        padToWidth("Reason: urlinfo_new.ini could not be downloaded from either address", 70));

    model.setStatus(kUpdateComplete);
    model.addLog(toUtf8(kGameStartFailed) + "/g/Bin/x64/QuarnMain.exe (Permission denied)");
    EXPECT_EQ(model.statusLine(), "The game could not be started.");
    EXPECT_TRUE(model.statusIsError());
    EXPECT_EQ(model.activityLine({}), "Reason: /g/Bin/x64/QuarnMain.exe (Permission denied)");
    model.clearGameStartProblem();  // 's' again
    EXPECT_EQ(model.statusLine(), "The game is up to date. Ready to play.");
}

TEST(ConsoleText, WidthsFollowTheSystemsTable) {
    const struct {
        const char* text;
        std::size_t columns;
    } cases[] = {
        {"abc", 3},
        {"\xea\xb2\x8c\xec\x9e\x84", 4},              // Korean: two wide syllables
        {"\xe0\xb9\x80\xe0\xb8\x81\xe0\xb8\xa1", 3},  // Thai with no marks
        {"\xe0\xb8\x81\xe0\xb8\xb5\xe0\xb9\x88", 1},  // Thai letter + vowel + tone mark
        {"e\xcc\x81", 1},                             // e + combining acute
        {"\xc3\xbc", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.columns) << c.text;
    // A cut keeps the marks with their letter and pads to the exact width.
    EXPECT_EQ(padToWidth("x\xe0\xb8\x81\xe0\xb8\xb5\xe0\xb9\x88yz", 5),
              "x\xe0\xb8\x81\xe0\xb8\xb5\xe0\xb9\x88yz ");
    EXPECT_EQ(fitToWidth("ab\xe0\xb8\x81\xe0\xb8\xb5\xe0\xb9\x88yzuvw", 6),
              "ab\xe0\xb8\x81\xe0\xb8\xb5\xe0\xb9\x88...");
    EXPECT_EQ(displayWidth(padToWidth("\xea\xb2\x8c\xec\x9e\x84\xea\xb2\x8c", 5)), 5u);
}

TEST(TerminalKind, ScreenOnlyWhereTheTerminalCanShowIt) {
    // Compiled entries written the way terminfo stores them (legacy 16-bit numbers).
    const Sandbox sandbox("terminfo");
    const fs::path dir = sandbox.root();
    fs::create_directories(dir / "t");
    const auto entry = [&](const char* name, int colors, bool cup) {
        std::string bytes;
        const auto put16 = [&](int value) {
            bytes += static_cast<char>(value & 0xFF);
            bytes += static_cast<char>((value >> 8) & 0xFF);
        };
        const std::string names = std::string(name) + "|test";
        for (int value : {0432, static_cast<int>(names.size() + 1), 1, 14, 11, 4}) put16(value);
        bytes += names + '\0';
        bytes += '\x01';                      // one boolean
        if (bytes.size() % 2) bytes += '\0';  // numbers on an even byte
        for (int i = 0; i < 14; ++i) put16(i == 13 ? colors : -1);
        for (int i = 0; i < 11; ++i) put16(i == 10 && cup ? 0 : -1);
        bytes += "cup\0";
        std::ofstream(dir / "t" / name, std::ios::binary) << bytes;
    };
    entry("tcolour", 256, true);
    entry("tmono", -1, true);
    entry("tnocup", 8, false);
    std::ofstream(dir / "t" / "tjunk") << "not an entry";

    const std::vector<std::string> dirs = {(dir / "missing").string(), dir.string()};
    EXPECT_EQ(readTerminfo("tcolour", dirs)->colors, 256);
    EXPECT_FALSE(readTerminfo("tjunk", dirs));
    EXPECT_FALSE(readTerminfo("../t/tcolour", dirs));  // a name, never a path

    const struct {
        std::string term;
        bool noColor;
        std::string reason;
    } cases[] = {
        {"tcolour", false, ""},
        {"tcolour", true, ""},  // NO_COLOR drops the colour, not the screen
        {"dumb", true, "TERM=dumb"},
        {"dumb", false, "TERM=dumb"},
        {"", false, "TERM is not set"},
        {"tmono", false, "TERM=tmono shows no colours"},
        {"tnocup", false, "TERM=tnocup cannot move the cursor"},
        {"tunknown", false, ""},  // no entry: taken to understand ANSI sequences
    };
    for (const auto& c : cases) {
        UiSettings settings;
        settings.term = c.term;
        settings.noColor = c.noColor;
        EXPECT_EQ(plainLinesReason(settings, dirs), c.reason) << c.term;
        // A Windows console: TERM is no description of it.
        EXPECT_EQ(plainLinesReason(settings, dirs, false), "") << c.term;
    }
    // The system's own entries, where the machine has them.
    UiSettings dumb;
    dumb.term = "vt100";
    const auto system = terminfoDirectories([](const char*) { return nullptr; });
    if (readTerminfo("vt100", system)) {
        EXPECT_EQ(plainLinesReason(dumb, system), "TERM=vt100 shows no colours");
    }
}

}  // namespace
}  // namespace console_ui
