#include "launcher/ui_bridge/controls_link.h"

#include <algorithm>

namespace ui_bridge {

namespace {

// The UI may call these from any thread of its own; nothing thrown may reach it.
ControlTarget& targetOf(void* context) {
    return *static_cast<ControlTarget*>(context);
}

void QUARN_CDECL pauseThunk(void* context) {
    try {
        targetOf(context).pause();
    } catch (...) {
    }
}

void QUARN_CDECL resumeThunk(void* context) {
    try {
        targetOf(context).resume();
    } catch (...) {
    }
}

void QUARN_CDECL speedLimitThunk(void* context, std::uint64_t download, std::uint64_t upload) {
    try {
        targetOf(context).setSpeedLimit(download, upload);
    } catch (...) {
    }
}

std::int32_t QUARN_CDECL retryThunk(void* context) {
    try {
        return targetOf(context).retry() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

std::uint64_t Plan::totalBytes() const {
    std::uint64_t total = 0;
    for (const PlanStep& step : steps) total += step.statedBytes;
    return total;
}

std::uint32_t agreedVersion(std::uint32_t ours, const QuarnUiControls* theirs) {
    if (!theirs || !QUARN_CONTROLS_HAS(theirs->size, QuarnUiControls, showState)) return 0;
    return std::min(ours, theirs->version);
}

ControlsLink::ControlsLink(QuarnGetControlsFunction getControls,
                           const std::shared_ptr<launcherUIInterface>& ui, ControlTarget& target)
    : ui_(ui) {
    if (!getControls || !ui) return;
    ours_.size = sizeof(ours_);
    ours_.version = QUARN_CONTROLS_VERSION;
    ours_.context = &target;
    ours_.pause = pauseThunk;
    ours_.resume = resumeThunk;
    ours_.setSpeedLimit = speedLimitThunk;
    ours_.retry = retryThunk;
    const QuarnUiControls* theirs = getControls(ui.get(), &ours_);
    version_ = agreedVersion(QUARN_CONTROLS_VERSION, theirs);
    if (version_ != 0) theirs_ = theirs;
}

void ControlsLink::showPlan(const Plan& plan) const {
    if (version_ == 0 || !theirs_->showPlan) return;
    const auto ui = ui_.lock();
    if (!ui) return;
    std::vector<QuarnPlanStep> steps;
    steps.reserve(plan.steps.size());
    for (const PlanStep& step : plan.steps)
        steps.push_back({static_cast<std::int32_t>(step.version), 0, step.statedBytes});
    QuarnPlan sent{};
    sent.size = sizeof(sent);
    sent.flags = plan.sizesStated ? QUARN_PLAN_SIZES_STATED : 0u;
    sent.stepCount = static_cast<std::uint32_t>(steps.size());
    sent.steps = steps.data();
    sent.totalBytes = plan.totalBytes();
    theirs_->showPlan(theirs_->context, &sent);
}

void ControlsLink::showState(const ControlState& state) const {
    if (version_ == 0 || !theirs_->showState) return;
    const auto ui = ui_.lock();
    if (!ui) return;
    QuarnControlState sent{};
    sent.size = sizeof(sent);
    sent.flags = (state.paused ? QUARN_STATE_PAUSED : 0u) |
                 (state.canRetry ? QUARN_STATE_CAN_RETRY : 0u) |
                 (state.updating ? QUARN_STATE_UPDATING : 0u);
    sent.downloadLimit = state.downloadLimit;
    sent.uploadLimit = state.uploadLimit;
    theirs_->showState(theirs_->context, &sent);
}

void ControlsLink::showActivity(const Activity& activity) const {
    if (version_ < 2 || !QUARN_CONTROLS_HAS(theirs_->size, QuarnUiControls, showActivity) ||
        !theirs_->showActivity)
        return;
    const auto ui = ui_.lock();
    if (!ui) return;
    QuarnActivity sent{};
    sent.size = sizeof(sent);
    sent.kind = static_cast<std::uint32_t>(activity.kind);
    sent.filesDone = activity.filesDone;
    sent.filesTotal = activity.filesTotal;
    sent.bytesDone = activity.bytesDone;
    sent.bytesTotal = activity.bytesTotal;
    theirs_->showActivity(theirs_->context, &sent);
}

}  // namespace ui_bridge
