// The launcher's controls on the console's side: the handshake with launcher tables of
// other versions, and the keys and words the screen shows for them.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "contracts/launcher_ui_interface.h"
#include "ui/console/launcher_controls.h"
#include "ui/console/screen_model.h"

namespace console_ui {
namespace {

std::vector<std::string> called;

void QUARN_CDECL pause(void*) {
    called.push_back("pause");
}
void QUARN_CDECL resume(void*) {
    called.push_back("resume");
}
void QUARN_CDECL limit(void*, std::uint64_t down, std::uint64_t up) {
    called.push_back("limit " + std::to_string(down) + " " + std::to_string(up));
}
std::int32_t QUARN_CDECL retry(void*) {
    return called.push_back("retry"), 1;
}

// A launcher of a later version: its table goes on after the members we know.
struct LaterLauncherControls {
    QuarnLauncherControls base;
    void(QUARN_CDECL* somethingNew)(void*);
};

QuarnLauncherControls launcherTable(std::uint32_t version, std::uint32_t size) {
    return {size, version, nullptr, pause, resume, limit, retry};
}

TEST(LauncherControls, EachSideUsesOnlyWhatBothKnow) {
    struct Case {
        const char* name;
        QuarnLauncherControls table;
        bool connects, pauses, limits, retries;
    };
    const auto until = [](std::size_t end) { return static_cast<std::uint32_t>(end); };
    const Case cases[] = {
        {"this version", launcherTable(1, sizeof(QuarnLauncherControls)), true, true, true, true},
        {"a later launcher", launcherTable(4, sizeof(LaterLauncherControls)), true, true, true,
         true},
        {"a launcher speaking no version", launcherTable(0, sizeof(QuarnLauncherControls)), false,
         false, false, false},
        {"a table that ends before retry",
         launcherTable(1, until(offsetof(QuarnLauncherControls, retry))), true, true, true, false},
        {"a table that ends before the limit",
         launcherTable(1, until(offsetof(QuarnLauncherControls, setSpeedLimit))), true, true, false,
         false},
        {"a table too short for resume",
         launcherTable(1, until(offsetof(QuarnLauncherControls, resume))), false, false, false,
         false},
    };
    for (const Case& c : cases) {
        called.clear();
        LauncherControls controls;
        EXPECT_EQ(controls.connect(&c.table), c.connects) << c.name;
        EXPECT_EQ(controls.canPause(), c.pauses) << c.name;
        EXPECT_EQ(controls.canLimit(), c.limits) << c.name;
        EXPECT_EQ(controls.canRetry(), c.retries) << c.name;
        // A call the launcher lacks is never made: its member may hold anything.
        controls.pause();
        controls.setSpeedLimit(2 << 20, 0);
        EXPECT_EQ(controls.retry(), c.retries) << c.name;
        std::vector<std::string> expected;
        if (c.pauses) expected.push_back("pause");
        if (c.limits) expected.push_back("limit 2097152 0");
        if (c.retries) expected.push_back("retry");
        EXPECT_EQ(called, expected) << c.name;
    }
    LauncherControls none;
    EXPECT_FALSE(none.connect(nullptr));
}

std::string keyRow(const ScreenModel& model) {
    for (const ScreenRow& row : model.frame(200, 12))
        if (row.style == RowStyle::Keys)
            return row.text.substr(0, row.text.find_last_not_of(' ') + 1);
    return "";
}

TEST(ControlKeys, ShownOnlyWhenOfferedAndTheStateAllowsThem) {
    using namespace ui_contract;
    ScreenModel model;
    model.setStatus(kReadyUpdate);
    model.setStatus(kDownloading);
    const std::string base = "l: full log   q: quit";
    EXPECT_EQ(keyRow(model), base + "   (c and s wait for the update)");

    ControlsView view{true, true, true, true};
    view.updating = true;
    model.setControls(view);
    EXPECT_EQ(keyRow(model), base + "   p: pause   d: limit none   (c and s wait for the update)");
    view.paused = true;
    view.downloadLimit = 2 << 20;
    model.setControls(view);
    EXPECT_EQ(keyRow(model),
              base + "   p: resume   d: limit 2.0 MiB/s   (c and s wait for the update)");

    // The update failed: nothing runs, so c and s wait for nothing but a new try.
    view = {true, true, true, true};
    view.retryNow = true;
    model.setControls(view);
    model.setStatus(kUpdateError);
    EXPECT_EQ(keyRow(model),
              base + "   d: limit none   r: try again   (c and s wait for a complete update)");
    EXPECT_EQ(model.actionsUnavailable(), "Not now: the update failed; press r to try again.");
    // A launcher without retry: no r, and the notice says so.
    view.canRetry = false;
    model.setControls(view);
    EXPECT_EQ(model.actionsUnavailable(),
              "Not now: the update failed; the game is not up to date.");
    EXPECT_FALSE(model.retryOffered());
}

TEST(ControlKeys, AfterAFailureWithoutControlsTheNoticeStillTellsTheTruth) {
    using namespace ui_contract;
    ScreenModel model;
    model.setStatus(kReadyUpdate);
    EXPECT_EQ(model.actionsUnavailable(), "Not now: an update or a file check is running.");
    model.setStatus(kUpdateError);
    EXPECT_EQ(model.actionsUnavailable(),
              "Not now: the update failed; the game is not up to date.");
    EXPECT_FALSE(model.pauseOffered());
    EXPECT_FALSE(model.limitOffered());
}

TEST(ControlKeys, APausedDownloadSaysSoInsteadOfAQuietServer) {
    using namespace ui_contract;
    ScreenModel model;
    const auto start = Clock::now();
    model.setStatus(kDownloading, start);
    model.setTotalProgress({0, 100});
    model.setItemProgress({1 << 20, 4 << 20}, start);
    ControlsView view{true, true, true, true};
    view.paused = true;
    view.updating = true;
    model.setControls(view);
    EXPECT_EQ(model.activityLine(start + std::chrono::seconds(30)),
              "Step 1 of 1: 1.0 MiB of 4.0 MiB, paused");
}

TEST(SpeedLimit, ATypedLimitIsReadInMebibytesPerSecond) {
    struct Case {
        const char* typed;
        std::optional<std::int64_t> bytes;
    };
    const Case cases[] = {
        {"2", 2 << 20},
        {" 2.5 MiB/s ", (5 << 20) / 2},
        {"2,5", (5 << 20) / 2},
        {"0.1", 104858},
        {"10 MB/s", 10 << 20},
        {"0", 0},
        {"none", 0},
        {"100000", kMostSpeedLimit},
        {"100000.1", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-1", std::nullopt},
        {"1e3", std::nullopt},
        {"1.2.3", std::nullopt},
        {"fast", std::nullopt},
        {"2 KiB/s", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseSpeedLimit(c.typed), c.bytes) << c.typed;
}

}  // namespace
}  // namespace console_ui
