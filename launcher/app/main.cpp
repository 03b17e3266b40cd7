#include "launcher/app/startup.h"
#include "platform/start_output.h"

int main(int argc, char** argv) {
    // Before anything is written: a windowed launcher started from a console prints there.
    platform::reachParentConsole();
    return app::runLauncher(argc, argv);
}
