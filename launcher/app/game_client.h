#pragma once

// Keeps the launcher's command line for the game start, which reads it later from
// another thread (the C run-time's copy of argc/argv on Windows).
void keepCommandLine(int argc, char** argv);

// Starts the game client; bound as the UI's onStartGame action. Returns at once.
void startGameClient();
