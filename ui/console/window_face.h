// Which face the UI library shows: the window of the window library on a desktop, the
// console otherwise. The window library is loaded only when it is wanted, so a machine without
// a display needs neither it nor the GTK libraries it links.
#pragma once

#include <string>

#include "contracts/launcher_ui_controls.h"
#include "contracts/launcher_ui_interface.h"

namespace console_ui {

enum class FaceChoice { Auto, Window, Console };

struct FaceRequest {
    FaceChoice choice = FaceChoice::Auto;
    bool displayPresent = false;  // DISPLAY or WAYLAND_DISPLAY names one; always on Windows
    // Someone typed the command: standard input is a terminal. On Windows also a console
    // shared with a shell, or a pipe or file a caller gave; a console of our own is the one
    // Windows makes for a program started from Explorer.
    bool onTerminal = false;
    bool batchAsked = false;  // QUARN_UI_MODE=batch
};

// The window is tried when it is asked for, or by default when a display is present, no
// one started us from a terminal and batch mode was not asked for.
bool windowWanted(const FaceRequest& request);

// QUARN_UI_FACE: "auto", "window" or "console"; anything else is Auto and `problem` says so.
FaceChoice parseFaceChoice(const char* value, std::string& problem);

// The window library (libUIWindow.so, UIWindow.dll) and its one export.
extern const char kWindowLibrary[];
inline constexpr char kWindowFactory[] = "quarnCreateWindowUi";
using WindowFactory = launcherUIInterface* (*)();
// Its optional second export: takes the launcher's controls for the window object the
// factory made, as getControls does for the console (null: declined). A window library
// without it gets no controls.
inline constexpr char kWindowControlsExport[] = "quarnConnectWindowControls";
using WindowControlsFunction = const QuarnUiControls*(
    QUARN_CDECL*)(launcherUIInterface* window, const QuarnLauncherControls* launcher);

// What the face choice is made of, as this process finds it.
FaceRequest probeFace(FaceChoice choice, bool batchAsked);

// Before the console face starts: a Windows program started without standard input and
// output (a windowed one) attaches to its parent's console (started from cmd), or, when
// the parent has none (Explorer), opens a console window of its own, so that the player
// sees the screen. The standard handles and the C run-time's streams then use it.
// Nothing happens elsewhere, or when the handles were there.
enum class ConsoleOpened { No, Parents, Own };
ConsoleOpened openConsoleIfNone();

// Loads the window library beside this library and asks it for a UI object. Nothing
// (with the reason in `problem`) when the library or its GTK libraries are missing or no
// display can be opened.
launcherUIInterface* openWindowFace(std::string& problem);
// The second export of the window library openWindowFace loaded; null before, or when
// that library has none.
WindowControlsFunction windowControlsConnector();

}  // namespace console_ui
