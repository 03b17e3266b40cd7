// What every face (the console, the GTK and the Win32 window) does alike with the
// launcher's controls: the table it hands back, and the player's asks. Templates over
// the face and its state, since the Win32 window keeps a state of its own kind.
#pragma once

#include <algorithm>
#include <cstdint>

#include "contracts/launcher_ui_controls.h"
#include "ui/console/launcher_controls.h"

namespace console_ui {

// The launcher calls these on its own threads; nothing the face throws may unwind into
// it. A record shorter than the members read is ignored.
template <typename Face>
struct ControlsThunks {
    static void QUARN_CDECL plan(void* context, const QuarnPlan* plan) {
        if (!plan || !QUARN_CONTROLS_HAS(plan->size, QuarnPlan, totalBytes)) return;
        try {
            static_cast<Face*>(context)->showPlan(*plan);
        } catch (...) {
        }
    }
    static void QUARN_CDECL state(void* context, const QuarnControlState* state) {
        if (!state || !QUARN_CONTROLS_HAS(state->size, QuarnControlState, uploadLimit)) return;
        try {
            static_cast<Face*>(context)->showControlState(*state);
        } catch (...) {
        }
    }
    static void QUARN_CDECL activity(void* context, const QuarnActivity* activity) {
        if (!activity || !QUARN_CONTROLS_HAS(activity->size, QuarnActivity, bytesTotal)) return;
        try {
            static_cast<Face*>(context)->showActivity(*activity);
        } catch (...) {
        }
    }
};

// The face's table for the launcher; showActivity only for a face that shows it.
template <typename Face, bool kShowsActivity = false>
void fillUiControls(QuarnUiControls& table, Face* face) {
    table.size = sizeof(table);
    table.version = QUARN_CONTROLS_VERSION;
    table.context = face;
    table.showPlan = ControlsThunks<Face>::plan;
    table.showState = ControlsThunks<Face>::state;
    if constexpr (kShowsActivity) table.showActivity = ControlsThunks<Face>::activity;
}

// The launcher's word on its controls, into the face's state.
template <typename State>
void takeControlState(State& state, const QuarnControlState& told) {
    state.setControlState(
        (told.flags & QUARN_STATE_PAUSED) != 0, (told.flags & QUARN_STATE_CAN_RETRY) != 0,
        (told.flags & QUARN_STATE_UPDATING) != 0, static_cast<std::int64_t>(told.downloadLimit),
        static_cast<std::int64_t>(told.uploadLimit));
}

// The player's asks. Each goes to the launcher, which tells the new state back
// (showState) for the face to show; an ask that lands after the state moved on does
// nothing.
template <typename State>
void askPauseOrResume(State& state, const LauncherControls& controls) {
    bool paused = false;
    {
        auto held = state.lock();
        if (!state.model().pauseOffered()) return;
        paused = state.model().controls().paused;
    }
    state.event("action",
                paused ? "the player resumes the download" : "the player pauses the download");
    if (paused) {
        controls.resume();
    } else {
        controls.pause();
    }
}

template <typename State>
void askRetry(State& state, const LauncherControls& controls) {
    {
        auto held = state.lock();
        if (!state.model().retryOffered()) return;
    }
    state.event("action", "the player tries the update again");
    if (!controls.retry()) state.note("The launcher cannot try again yet.");
}

// A new download limit, the upload limit kept.
template <typename State>
void askSpeedLimit(State& state, const LauncherControls& controls, std::int64_t bytesPerSecond) {
    std::int64_t upload = 0;
    {
        auto held = state.lock();
        if (!state.model().limitOffered()) return;
        upload = state.model().controls().uploadLimit;
    }
    controls.setSpeedLimit(static_cast<std::uint64_t>(std::max<std::int64_t>(0, bytesPerSecond)),
                           static_cast<std::uint64_t>(upload));
}

}  // namespace console_ui
