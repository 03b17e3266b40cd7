// An optional addition to the UI contract (launcher_ui_interface.h): the player's controls
// over a running update (pause, resume, a speed limit, another try after a failure), and
// what the UI needs to show them (the update's plan, the state of the controls).
//
// A UI library that offers it exports, besides getObj,
//     extern "C" const QuarnUiControls* QUARN_CDECL
//     getControls(void* uiObject, const QuarnLauncherControls* launcher);
// The launcher looks it up once, right after getObj, and calls it once on its main thread,
// before initialize, with the object getObj returned (as void*) and its own table. The UI
// keeps `launcher` (valid until run() has returned, like the callbacks of initialize) and
// returns its own table, valid for the UI object's life, or null to decline. A library
// without the export, or one that declines, gets exactly the launcher of the base
// contract: nothing below is ever called.
//
// Versions: each table names the version its side speaks and its own size in bytes. Both
// sides use the lower of the two versions, and never read a member that lies beyond the
// other table's size: a later version only appends members, so an older partner simply
// lacks them. Version 0 on either side, or a table shorter than version 1's members,
// means the controls are not used.
//
// Everything here is plain C: any compiler that builds a UI library can meet it. Calls go
// with the C calling convention (cdecl, stated for 32-bit x86, where it matters). Strings
// are absent on purpose. No call may throw or unwind across the boundary.
//
// Threads:
// - The UI calls the launcher's functions from any thread, at any time between getControls
//   and the return of run(). Each returns within milliseconds: it records the request and
//   applies it (the transfer engines take it at once); none waits for the download.
// - The launcher calls showPlan from its update thread, showActivity from the thread doing
//   the work (the update thread, a file check's thread), and showState from whichever thread
//   changed the state (the caller of pause, resume or setSpeedLimit, or the update thread
//   when a run ends or starts). Like every UI call of the base contract they may come
//   from several threads at once, and must return promptly without waiting on the UI's
//   own thread (hand the figures to it as the other operations do).
#ifndef QUARN_LAUNCHER_UI_CONTROLS_H
#define QUARN_LAUNCHER_UI_CONTROLS_H

#include <stddef.h>
#include <stdint.h>

#if defined(_MSC_VER)
#define QUARN_CDECL __cdecl
#elif defined(__i386__)
#define QUARN_CDECL __attribute__((cdecl))
#else
#define QUARN_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The version this header describes. Version 2 appends showActivity to the UI's table.
#define QUARN_CONTROLS_VERSION 2u
// The export's name.
#define QUARN_GET_CONTROLS_EXPORT "getControls"

// One step the update will apply: the version it reaches and the archive's size as the
// signed release statement states it (0 when the release has no statement).
typedef struct QuarnPlanStep {
    int32_t version;
    uint32_t reserved;  // 0
    uint64_t statedBytes;
} QuarnPlanStep;

// Set in QuarnPlan.flags when every step's size was stated by the release statement.
#define QUARN_PLAN_SIZES_STATED 1u

// The steps ahead, in the order they run; sent before the first step starts. `steps`
// is valid for the call only. A plan of no steps means the installation is current.
typedef struct QuarnPlan {
    uint32_t size;  // sizeof(QuarnPlan) as the launcher knows it
    uint32_t flags;
    uint32_t stepCount;
    uint32_t reserved;  // 0
    const QuarnPlanStep* steps;
    uint64_t totalBytes;  // the sum of the steps' stated sizes
} QuarnPlan;

// Bits of QuarnControlState.flags.
#define QUARN_STATE_PAUSED 1u     // transfers are held at zero bytes until resume
#define QUARN_STATE_CAN_RETRY 2u  // the last update run failed; retry() would start one
#define QUARN_STATE_UPDATING 4u   // an update run is under way

// The controls as they stand; sent once after getControls and again on every change.
typedef struct QuarnControlState {
    uint32_t size;  // sizeof(QuarnControlState) as the launcher knows it
    uint32_t flags;
    uint64_t downloadLimit;  // bytes per second in force; 0: no limit
    uint64_t uploadLimit;
} QuarnControlState;

// Kinds of QuarnActivity (version 2).
// The archive's entries are all extracted (the item progress is at its full scale), and
// the archive library is still writing them out to the disk; ends with the next status.
#define QUARN_ACTIVITY_WRITING 1u
// The file check downloads the files it found damaged: files counts those whose repair
// has ended (repaired or not) of all to repair, bytes their sizes as the file list or
// the publisher states them, the one being fetched counted by what has arrived.
#define QUARN_ACTIVITY_REPAIRING 2u

// What the launcher is doing that the progress of the base contract cannot say (version
// 2). Counts that a kind does not use are 0. Valid for the call only.
typedef struct QuarnActivity {
    uint32_t size;  // sizeof(QuarnActivity) as the launcher knows it
    uint32_t kind;  // QUARN_ACTIVITY_*; a kind the UI does not know is to be ignored
    uint64_t filesDone;
    uint64_t filesTotal;
    uint64_t bytesDone;
    uint64_t bytesTotal;
} QuarnActivity;

// The launcher's table. `context` goes back as the first argument of every call.
typedef struct QuarnLauncherControls {
    uint32_t size;     // sizeof(QuarnLauncherControls) as the launcher knows it
    uint32_t version;  // the version the launcher speaks
    void* context;
    // Holds every transfer (BitTorrent and HTTP) at zero bytes; the bounds on a server
    // that sends nothing do not count while paused. Nothing else of the update waits.
    void(QUARN_CDECL* pause)(void* context);
    // Lets the transfers go on from where they were.
    void(QUARN_CDECL* resume)(void* context);
    // Limits the transfers to these rates (bytes per second, 0: no limit), at once, and
    // keeps them for the installation's later runs.
    void(QUARN_CDECL* setSpeedLimit)(void* context, uint64_t downloadBytesPerSecond,
                                     uint64_t uploadBytesPerSecond);
    // After a failed update run: runs the update again as a new start would, in this
    // process. 1 when a new run was started, 0 when not (a run is under way, the last one
    // did not fail, or the launcher is closing).
    int32_t(QUARN_CDECL* retry)(void* context);
} QuarnLauncherControls;

// The UI's table. `context` goes back as the first argument of every call.
typedef struct QuarnUiControls {
    uint32_t size;     // sizeof(QuarnUiControls) as the UI knows it
    uint32_t version;  // the version the UI speaks
    void* context;
    void(QUARN_CDECL* showPlan)(void* context, const QuarnPlan* plan);
    void(QUARN_CDECL* showState)(void* context, const QuarnControlState* state);
    // Version 2. Sent from the update thread or the file check's thread, as the base
    // contract's progress is: at every change of the activity, a few times a second at
    // most.
    void(QUARN_CDECL* showActivity)(void* context, const QuarnActivity* activity);
} QuarnUiControls;

typedef const QuarnUiControls*(QUARN_CDECL* QuarnGetControlsFunction)(
    void* uiObject, const QuarnLauncherControls* launcher);

#ifdef __cplusplus
}  // extern "C"
#endif

// Whether a table of `tableSize` bytes (its own size field) holds `member` of `type`.
#define QUARN_CONTROLS_HAS(tableSize, type, member) \
    ((tableSize) >= offsetof(type, member) + sizeof(((type*)0)->member))

#endif  // QUARN_LAUNCHER_UI_CONTROLS_H
