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

TEST(DownloadMeter, SpeedIsBytesOverWallTimeNotTheLaunchersLaggingRate) {
    DownloadMeter meter;
    meter.start(t0);
    constexpr std::int64_t kRate = 3 * 1024 * 1024;  // what the server really sends
    constexpr std::int64_t kTotal = 200LL * 1024 * 1024;
    // The launcher's rate lags (about a fifth of the real one at first): it only stands
    // in until a second of history is there.
    meter.sample(t0 + 100ms, kRate / 10, kTotal);
    EXPECT_EQ(meter.bytesPerSecond(t0 + 100ms, 600 * 1024), 600 * 1024);
    for (int tick = 2; tick <= 60; ++tick)  // every 100 ms, like the torrent's polls
        meter.sample(t0 + tick * 100ms, kRate * tick / 10, kTotal);
    const auto now = t0 + 6s;
    EXPECT_NEAR(static_cast<double>(meter.bytesPerSecond(now, 600 * 1024)), kRate, kRate * 0.01);
    const std::int64_t left = kTotal - kRate * 6;
    EXPECT_EQ(meter.secondsLeft(kRate), left / kRate + 1);

    // The server halves its speed: within the window the figure follows.
    std::int64_t done = kRate * 6;
    for (int tick = 1; tick <= 40; ++tick) {
        done += kRate / 20;
        meter.sample(now + tick * 100ms, done, kTotal);
    }
    EXPECT_NEAR(static_cast<double>(meter.bytesPerSecond(now + 4s, 0)), kRate / 2.0, kRate * 0.02);

    // Nothing comes any more: the speed falls instead of freezing, and after a while the
    // wait is counted.
    EXPECT_LT(meter.bytesPerSecond(now + 7s, 0), kRate / 4);
    EXPECT_FALSE(meter.quietFor(now + 4s + 9s));
    EXPECT_EQ(meter.quietFor(now + 4s + 40s), 40s);
}

TEST(DownloadMeter, EdgeCases) {
    DownloadMeter meter;
    meter.sample(t0, 10, 100);  // before a start: ignored
    EXPECT_EQ(meter.total(), 0);
    meter.start(t0);
    EXPECT_EQ(meter.quietFor(t0 + 12s), 12s);  // no byte yet: counted from the start
    meter.sample(t0 + 1s, 500, 100);           // more than wanted is capped
    EXPECT_EQ(meter.done(), 100);
    meter.sample(t0 + 2s, 10, 100);  // started over: old history is dropped
    meter.sample(t0 + 2500ms, 20, 100);
    EXPECT_EQ(meter.bytesPerSecond(t0 + 2500ms, 7), 7);
    EXPECT_FALSE(meter.secondsLeft(0));
    meter.finish();
    EXPECT_EQ(meter.done(), 100);
    EXPECT_FALSE(meter.quietFor(t0 + 100s));  // a finished download is not waiting

    // Two seconds spent finding the server do not count against the speed.
    meter.start(t0);
    for (int tick = 1; tick <= 20; ++tick) meter.sample(t0 + tick * 100ms, 0, 1 << 30);
    for (int tick = 1; tick <= 15; ++tick)
        meter.sample(t0 + 2s + tick * 100ms, tick * (1 << 20) / 10, 1 << 30);
    EXPECT_NEAR(static_cast<double>(meter.bytesPerSecond(t0 + 3500ms, 0)), 1 << 20, 1 << 14);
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
    for (int tick = 1; tick <= 30; ++tick)
        model.setItemProgress({tick * 1024 * 1024 / 10, 20 * 1024 * 1024}, t0 + tick * 100ms);
    EXPECT_EQ(model.activityLine(t0 + 3s),
              "Step 2 of 3: 3.0 MiB of 20.0 MiB, 1.0 MiB/s, 17 s left");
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
    EXPECT_EQ(model.activityLine(t0), "Checked 120 of 3400 files, 1 damaged");
    model.setItemProgress({3400, 3400}, t0);
    model.addLog("file update : data/a.dat");
    model.setItemProgress({0, 1}, t0);
    EXPECT_EQ(model.activityLine(t0), "Repairing damaged files: 1 of 1 downloaded");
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
        {"tcolour", true, "NO_COLOR is set"},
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
        // A Windows console: TERM is no description of it, NO_COLOR still holds.
        EXPECT_EQ(plainLinesReason(settings, dirs, false), c.noColor ? c.reason : "") << c.term;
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
