#pragma once

#include <string>

namespace ui_bridge {
class InterfaceHandler;
}  // namespace ui_bridge

namespace app {

// Keeps the launcher's command line for the game start, which reads it later from
// another thread (the C run-time's copy of argc/argv on Windows).
void keepCommandLine(int argc, char** argv);

// Starts the game client; bound as the UI's onStartGame action. Returns at once. A
// client that cannot be started leaves the launcher as it was and is reported to `ui`
// as one log line (ui_contract::kGameStartFailed, the path, the reason).
void startGameClient(ui_bridge::InterfaceHandler& ui);

// The client's parameters: the start token for this installation (internal beats test
// beats default), one space, then the launch token of the launcher's own second
// argument, if it had one.
std::wstring gameClientParameters();

// The client executable: the bare name when the installation has no Bin directory,
// else the absolute path in Bin/x64 or Bin/x86.
std::wstring gameClientExecutable(bool is64BitSystem);

}  // namespace app
