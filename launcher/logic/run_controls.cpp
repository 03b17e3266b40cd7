#include "launcher/logic/run_controls.h"

#include "launcher/common/paths.h"
#include "launcher/transfer/torrent_thread.h"
#include "launcher/transfer/transfer_gate.h"
#include "launcher/ui_bridge/interface_handler.h"

namespace logic {

namespace {

std::string rateText(std::uint64_t bytesPerSecond) {
    return bytesPerSecond == 0 ? std::string("none") : std::to_string(bytesPerSecond) + " bytes/s";
}

}  // namespace

RunControls::RunControls(transfer::torrentThread* engine, ui_bridge::InterfaceHandler& ui)
    : engine_(engine), ui_(ui) {}

void RunControls::applyKeptLimit() {
    std::string problem;
    const config::SpeedLimit kept =
        config::readSpeedLimit(common::absolutePath(config::kSpeedLimitFile), problem);
    if (!problem.empty()) {
        ui_.writeLog("launcher/speed_limit.cfg ignored : " + problem);
        return;
    }
    if (kept == config::SpeedLimit{}) return;
    const std::lock_guard lock(mutex_);
    applyLimit(kept);
    ui_.writeLog("speed limit : download " + rateText(kept.download) + ", upload " +
                 rateText(kept.upload));
}

void RunControls::attach(const ui_bridge::ControlsLink* link, launcherLogicThread* logic) {
    const std::lock_guard lock(mutex_);
    link_ = link;
    logic_ = logic;
}

void RunControls::applyPause(bool paused) {
    paused_ = paused;
    transfer::transferGate().setPaused(paused);
    if (engine_) engine_->setPaused(paused);
}

void RunControls::applyLimit(const config::SpeedLimit& limit) {
    limit_ = limit;
    transfer::transferGate().setDownloadLimit(limit.download);
    if (engine_) engine_->setRateLimits(limit.download, limit.upload);
}

void RunControls::pause() {
    {
        const std::lock_guard lock(mutex_);
        if (paused_) return;
        applyPause(true);
    }
    ui_.writeLog("transfers paused by the player");
    showState();
}

void RunControls::resume() {
    {
        const std::lock_guard lock(mutex_);
        if (!paused_) return;
        applyPause(false);
    }
    ui_.writeLog("transfers resumed by the player");
    showState();
}

void RunControls::setSpeedLimit(std::uint64_t download, std::uint64_t upload) {
    const config::SpeedLimit wanted{download, upload};
    platform::WriteFailure failure;
    bool kept = false;
    {
        const std::lock_guard lock(mutex_);
        if (wanted == limit_) return;
        applyLimit(wanted);
        kept = config::writeSpeedLimit(common::absolutePath(config::kSpeedLimitFile), wanted,
                                       &failure);
    }
    ui_.writeLog("speed limit : download " + rateText(download) + ", upload " + rateText(upload));
    if (!kept) {
        ui_.writeLog("launcher/speed_limit.cfg could not be written : " + failure.reason +
                     "; the limit holds for this run only");
    }
    showState();
}

bool RunControls::retry() {
    bool started = false;
    {
        const std::lock_guard lock(mutex_);
        started = logic_ && logic_->retry();
        // A new run is not to start held: the player asked for it to go.
        if (started && paused_) applyPause(false);
    }
    if (started) ui_.writeLog("update started again by the player");
    showState();
    return started;
}

// The UI is called without the lock held: it may call a control back at once.
void RunControls::planned(const ui_bridge::Plan& plan) {
    const ui_bridge::ControlsLink* link = nullptr;
    {
        const std::lock_guard lock(mutex_);
        link = link_;
    }
    if (!link) return;
    ui_.writeLog("update plan : " + std::to_string(plan.steps.size()) + " steps, " +
                 (plan.sizesStated ? std::to_string(plan.totalBytes()) + " bytes stated"
                                   : std::string("sizes not stated")));
    link->showPlan(plan);
}

void RunControls::activity(const ui_bridge::Activity& activity) {
    const ui_bridge::ControlsLink* link = nullptr;
    {
        const std::lock_guard lock(mutex_);
        link = link_;
    }
    if (link) link->showActivity(activity);
}

ui_bridge::ControlState RunControls::state() const {
    const std::lock_guard lock(mutex_);
    ui_bridge::ControlState state;
    state.paused = paused_;
    state.downloadLimit = limit_.download;
    state.uploadLimit = limit_.upload;
    if (logic_) {
        state.updating = logic_->updating();
        state.canRetry = logic_->canRetry();
    }
    return state;
}

void RunControls::showState() const {
    const ui_bridge::ControlState now = state();
    const ui_bridge::ControlsLink* link = nullptr;
    {
        const std::lock_guard lock(mutex_);
        link = link_;
    }
    if (link) link->showState(now);
}

}  // namespace logic
