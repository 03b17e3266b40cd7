// The launcher's side of the optional controls of the UI contract
// (contracts/launcher_ui_controls.h): the handshake with a UI library that offers them,
// the calls that tell it the plan and the state, and the functions it calls back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "contracts/launcher_ui_controls.h"
#include "contracts/launcher_ui_interface.h"

namespace ui_bridge {

// One step the update will apply, as the release states it.
struct PlanStep {
    int version = 0;
    std::uint64_t statedBytes = 0;
};

// The steps ahead of an update run, in order.
struct Plan {
    std::vector<PlanStep> steps;
    bool sizesStated = false;  // every size comes from the signed release statement
    std::uint64_t totalBytes() const;
};

struct ControlState {
    bool paused = false;
    bool canRetry = false;            // the last run failed and nothing runs
    bool updating = false;            // an update run is under way
    std::uint64_t downloadLimit = 0;  // bytes per second; 0: none
    std::uint64_t uploadLimit = 0;
};

// What the launcher is doing beyond what the base contract's progress says (version 2).
struct Activity {
    enum class Kind : std::uint32_t {
        writing = QUARN_ACTIVITY_WRITING,      // the archive is out; its files are flushed
        repairing = QUARN_ACTIVITY_REPAIRING,  // the file check fetches damaged files
    };
    Kind kind = Kind::writing;
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
};

// What the player's controls do. Called on the UI's threads, any of them; nothing may
// block for long or throw (what throws is caught and dropped at the boundary).
class ControlTarget {
public:
    virtual ~ControlTarget() = default;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void setSpeedLimit(std::uint64_t download, std::uint64_t upload) = 0;
    // True when a new run was started.
    virtual bool retry() = 0;
};

// The version both tables speak: the lower of the two, 0 when the UI's table is missing
// or too short for the members of version 1.
std::uint32_t agreedVersion(std::uint32_t ours, const QuarnUiControls* theirs);

// Lives for the UI object's life at a fixed place (the UI keeps a pointer to its table).
// Thread-safe after construction: every show may come from any thread.
class ControlsLink {
public:
    // A link to no UI: offers nothing, shows nothing.
    ControlsLink() = default;
    // Offers `target` to the UI object through its export; `getControls` may be null (a
    // library of the base contract). `target` must outlive this link.
    ControlsLink(QuarnGetControlsFunction getControls,
                 const std::shared_ptr<launcherUIInterface>& ui, ControlTarget& target);
    ControlsLink(const ControlsLink&) = delete;
    ControlsLink& operator=(const ControlsLink&) = delete;

    // Whether the UI took the controls.
    bool offered() const { return version_ != 0; }
    std::uint32_t version() const { return version_; }

    void showPlan(const Plan& plan) const;
    void showState(const ControlState& state) const;
    // Only to a UI that speaks version 2 and fills the member in.
    void showActivity(const Activity& activity) const;

private:
    QuarnLauncherControls ours_{};
    const QuarnUiControls* theirs_ = nullptr;
    std::uint32_t version_ = 0;
    std::weak_ptr<launcherUIInterface> ui_;  // the UI's table lives as long as its object
};

}  // namespace ui_bridge
