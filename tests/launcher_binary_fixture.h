// Runs the real launcher binary in a scratch installation, with the recording UI
// library beside it and a runtime directory (named mutexes) of the test's own.
// Layout as installed: the executable and its libraries in the installation's
// launcher/ directory, started with the installation directory as current directory.
// The scratch folder's name holds Korean, Thai and Latin-1 letters, as players'
// installation paths do.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

class LauncherBinaryFixture {
public:
    LauncherBinaryFixture();
    ~LauncherBinaryFixture();

    // Copies the recording UI library next to the launcher (as libUI.so).
    void installRecordingUi();
    // Writes a launcher/update.cfg naming an update server on loopback where nothing
    // listens: an installation that names none refuses to start.
    void nameUnreachableServer();

    // Puts a file into the installation at `relative` ("data/test.enc", "Bin/x64/..."),
    // making the directories on the way: a copy of `source`, or `content`.
    void installFile(const std::filesystem::path& source, const std::string& relative);
    void writeFile(const std::string& relative, const std::string& content = {});

    // Runs the launcher with `arguments` (argv[1...]) and extra environment; returns
    // the exit status as the launcher's int result (255 reads back as -1).
    int run(const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment = {});

    // Runs the launcher with ["quarn"] from `directory` instead of the installation,
    // removing that (empty) directory first when `removed`, with standard error kept
    // for standardError().
    int runFrom(const std::filesystem::path& directory, bool removed);
    std::string standardError() const;
    // Runs the launcher in the installation with both standard output and standard
    // error kept for standardOutput() and standardError().
    int runCapturing(const std::vector<std::string>& arguments);
    std::string standardOutput() const;

    // Lines the recording UI wrote, in order.
    std::vector<std::string> uiLog() const;
    bool uiLogged(const std::string& line) const;

    const std::filesystem::path& installation() const { return installation_; }
    const std::filesystem::path& runtimeDir() const { return runtimeDir_; }
    std::filesystem::path launcherPath() const { return installation_ / "launcher" / "launcher"; }

private:
    int runIn(const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& environment,
              const std::filesystem::path& directory, bool removeDirectory, bool keepStderr);

    Sandbox root_{"launcher-test"};
    std::filesystem::path installation_;
    std::filesystem::path runtimeDir_;
};
