/*
 * Hands the command line to runLauncher and returns its exit code.
 */
#include "launcher/app/startup.h"

int main(int argc, char** argv) {
    return app::runLauncher(argc, argv);
}
