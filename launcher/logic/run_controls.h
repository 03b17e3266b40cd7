// What the player's controls do in the launcher: pause and resume every transfer, a
// speed limit kept for the installation, and another run after a failed one. Reached
// from the UI through ui_bridge::ControlsLink; tells the UI through the same link.
#pragma once

#include <cstdint>
#include <mutex>

#include "launcher/config/speed_limit.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/ui_bridge/controls_link.h"

namespace transfer {
class torrentThread;
}  // namespace transfer

namespace logic {

class RunControls final : public ui_bridge::ControlTarget, public RunListener {
public:
    // `engine` (may be null) and `ui` must outlive this object.
    RunControls(transfer::torrentThread* engine, ui_bridge::InterfaceHandler& ui);

    // Reads the installation's kept limit and applies it; a file there that cannot be
    // used is said once in the log and left alone. Before the UI's link exists.
    void applyKeptLimit();
    // The link to tell (once it exists) and the logic object to retry (once built); both
    // must outlive this object or be detached (null) first.
    void attach(const ui_bridge::ControlsLink* link, launcherLogicThread* logic);

    void pause() override;
    void resume() override;
    void setSpeedLimit(std::uint64_t download, std::uint64_t upload) override;
    bool retry() override;

    void runChanged() override { showState(); }
    void planned(const ui_bridge::Plan& plan) override;
    void activity(const ui_bridge::Activity& activity) override;

    ui_bridge::ControlState state() const;
    // Sends state() to the UI.
    void showState() const;

private:
    void applyPause(bool paused);
    void applyLimit(const config::SpeedLimit& limit);

    transfer::torrentThread* const engine_;
    ui_bridge::InterfaceHandler& ui_;
    mutable std::mutex mutex_;  // one change at a time; the fields below
    bool paused_ = false;
    config::SpeedLimit limit_;
    const ui_bridge::ControlsLink* link_ = nullptr;
    launcherLogicThread* logic_ = nullptr;
};

}  // namespace logic
