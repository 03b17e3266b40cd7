#include "launcher/app/game_client.h"

#include <string>
#include <vector>

namespace {
std::vector<std::string> commandLine;  // written once before any thread reads it
}

void keepCommandLine(int argc, char** argv) { commandLine.assign(argv, argv + argc); }

void startGameClient() {
    // Choosing and starting the client executable comes with the launch configuration.
}
