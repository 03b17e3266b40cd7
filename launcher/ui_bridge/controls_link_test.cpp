#include "launcher/ui_bridge/controls_link.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/silent_ui.h"

namespace ui_bridge {

namespace {

// What the fake UI library heard, and the launcher table it was handed.
struct Heard {
    const QuarnLauncherControls* launcher = nullptr;
    std::vector<std::string> calls;
};
Heard heard;

void QUARN_CDECL onPlan(void*, const QuarnPlan* plan) {
    std::string text = "plan " + std::to_string(plan->stepCount);
    for (std::uint32_t i = 0; i < plan->stepCount; ++i)
        text += " " + std::to_string(plan->steps[i].version) + ":" +
                std::to_string(plan->steps[i].statedBytes);
    text += " total " + std::to_string(plan->totalBytes) +
            ((plan->flags & QUARN_PLAN_SIZES_STATED) ? " stated" : " unstated");
    heard.calls.push_back(text);
}

void QUARN_CDECL onState(void*, const QuarnControlState* state) {
    heard.calls.push_back("state " + std::to_string(state->flags) + " " +
                          std::to_string(state->downloadLimit) + " " +
                          std::to_string(state->uploadLimit));
}

// A UI table of a later version than the launcher's: one more member at its end.
struct LaterUiControls {
    QuarnUiControls base;
    void(QUARN_CDECL* showSomethingNew)(void*);
};
void QUARN_CDECL never(void*) {
    heard.calls.push_back("a member the launcher does not know");
}

// The table the fake library answers with, per case.
LaterUiControls answer{};
bool declines = false;

const QuarnUiControls* QUARN_CDECL getControls(void*, const QuarnLauncherControls* launcher) {
    heard.launcher = launcher;
    return declines ? nullptr : &answer.base;
}

void QUARN_CDECL onActivity(void*, const QuarnActivity* activity) {
    heard.calls.push_back(
        "activity " + std::to_string(activity->kind) + " " + std::to_string(activity->filesDone) +
        "/" + std::to_string(activity->filesTotal) + " " + std::to_string(activity->bytesDone) +
        "/" + std::to_string(activity->bytesTotal));
}

QuarnUiControls table(std::uint32_t version, std::uint32_t size = sizeof(QuarnUiControls)) {
    return {size, version, nullptr, onPlan, onState, onActivity};
}

class Target final : public ControlTarget {
public:
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    void setSpeedLimit(std::uint64_t down, std::uint64_t up) override {
        calls.push_back("limit " + std::to_string(down) + " " + std::to_string(up));
    }
    bool retry() override {
        if (throws) throw std::runtime_error("retry failed");
        calls.push_back("retry");
        return true;
    }
    std::vector<std::string> calls;
    bool throws = false;
};

class ControlsLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        heard = {};
        declines = false;
        answer = {table(QUARN_CONTROLS_VERSION), never};
    }
    std::shared_ptr<launcherUIInterface> ui = std::make_shared<SilentUi>();
    Target target;
};

TEST_F(ControlsLinkTest, WhatEitherSideOffersDecidesWhatIsUsed) {
    struct Case {
        const char* name;
        QuarnUiControls table;
        bool declines;
        std::uint32_t agreed;
    };
    const Case cases[] = {
        {"the same version", table(1), false, 1},
        {"a later UI: the launcher's version", table(7, sizeof(LaterUiControls)), false,
         QUARN_CONTROLS_VERSION},
        {"a UI speaking no version", table(0), false, 0},
        {"a UI that declines", table(1), true, 0},
        {"a table too short for showState", table(1, offsetof(QuarnUiControls, showState)), false,
         0},
    };
    for (const Case& c : cases) {
        SetUp();
        answer.base = c.table;
        declines = c.declines;
        const ControlsLink link(getControls, ui, target);
        EXPECT_EQ(link.version(), c.agreed) << c.name;
        EXPECT_EQ(link.offered(), c.agreed != 0) << c.name;
        link.showState({true, false, false, 5, 6});
        EXPECT_EQ(heard.calls.size(), c.agreed != 0 ? 1u : 0u) << c.name;
        ASSERT_NE(heard.launcher, nullptr) << c.name;
        EXPECT_EQ(heard.launcher->version, QUARN_CONTROLS_VERSION);
        EXPECT_EQ(heard.launcher->size, sizeof(QuarnLauncherControls));
    }
}

// What the launcher is doing goes only to a UI of version 2 whose table holds the member
// and fills it in; a UI built to version 1 is called exactly as before.
TEST_F(ControlsLinkTest, ActivityReachesOnlyAUiThatSpeaksVersionTwo) {
    struct Case {
        const char* name;
        QuarnUiControls table;
        bool heard;
    };
    QuarnUiControls unfilled = table(2);
    unfilled.showActivity = nullptr;
    const Case cases[] = {
        {"version 2", table(2), true},
        {"version 1 with a table of version 1's size",
         table(1, offsetof(QuarnUiControls, showActivity)), false},
        {"version 1 that happens to have room", table(1), false},
        {"version 2 claimed by a table of version 1's size",
         table(2, offsetof(QuarnUiControls, showActivity)), false},
        {"version 2 without the member filled in", unfilled, false},
    };
    for (const Case& c : cases) {
        SetUp();
        answer.base = c.table;
        const ControlsLink link(getControls, ui, target);
        link.showActivity({Activity::Kind::repairing, 2, 5, 4300000, 12582912});
        const std::vector<std::string> expected = {"activity 2 2/5 4300000/12582912"};
        EXPECT_EQ(heard.calls, c.heard ? expected : std::vector<std::string>{}) << c.name;
    }
}

TEST_F(ControlsLinkTest, ALibraryWithoutTheExportOrWithoutAnObjectIsNeverAsked) {
    const ControlsLink none(nullptr, ui, target);
    EXPECT_FALSE(none.offered());
    const ControlsLink noObject(getControls, nullptr, target);
    EXPECT_FALSE(noObject.offered());
    EXPECT_EQ(heard.launcher, nullptr);
}

TEST_F(ControlsLinkTest, PlanAndStateReachTheUiAsSent) {
    const ControlsLink link(getControls, ui, target);
    Plan plan;
    plan.steps = {{2, 1000}, {3, (std::uint64_t{5} << 32) + 1}};
    plan.sizesStated = true;
    link.showPlan(plan);
    link.showPlan({});
    link.showState({true, true, true, 2 << 20, 0});
    link.showState({});
    EXPECT_EQ(
        heard.calls,
        (std::vector<std::string>{
            "plan 2 2:1000 3:21474836481 total 21474837481 stated", "plan 0 total 0 unstated",
            "state " +
                std::to_string(QUARN_STATE_PAUSED | QUARN_STATE_CAN_RETRY | QUARN_STATE_UPDATING) +
                " 2097152 0",
            "state 0 0 0"}));
}

TEST_F(ControlsLinkTest, TheUiReachesTheTargetAndNothingThrownReachesTheUi) {
    const ControlsLink link(getControls, ui, target);
    const QuarnLauncherControls* launcher = heard.launcher;
    ASSERT_NE(launcher, nullptr);
    launcher->pause(launcher->context);
    launcher->resume(launcher->context);
    launcher->setSpeedLimit(launcher->context, std::uint64_t{3} << 33, 7);
    EXPECT_EQ(launcher->retry(launcher->context), 1);
    target.throws = true;
    EXPECT_EQ(launcher->retry(launcher->context), 0);
    EXPECT_EQ(target.calls,
              (std::vector<std::string>{"pause", "resume", "limit 25769803776 7", "retry"}));
}

TEST_F(ControlsLinkTest, NothingIsShownOnceTheUiObjectIsGone) {
    const ControlsLink link(getControls, ui, target);
    ui.reset();
    link.showState({});
    link.showPlan({});
    EXPECT_TRUE(heard.calls.empty());
}

}  // namespace

}  // namespace ui_bridge
