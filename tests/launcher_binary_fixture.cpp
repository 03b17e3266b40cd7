/*
 * Builds a scratch installation on disk, starts the launcher in it as a child process and turns
 * the way it ends into an int or an exception. The three public run methods differ only in what
 * they pass to runIn, which forks, prepares the child and waits for it. Everything else a run
 * yields goes through log files under root_, opened afresh by each reading call. So a test lays
 * out its files first, then runs, then reads.
 */
#include "tests/launcher_binary_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/isolated_network.h"

namespace fs = std::filesystem;

LauncherBinaryFixture::LauncherBinaryFixture() {
    installation_ = root_ / "install";
    runtimeDir_ = root_ / "run";
    fs::create_directories(installation_ / "launcher");
    fs::create_directories(runtimeDir_);
    fs::copy_file(LAUNCHER_BINARY, launcherPath());
    // Named mutexes made by the test itself live in the same runtime directory.
    ::setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
}

LauncherBinaryFixture::~LauncherBinaryFixture() = default;

// Overwriting lets a test call this again, or after it has put some other file in the library's
// place.
void LauncherBinaryFixture::installRecordingUi() {
    fs::copy_file(RECORDING_UI_LIBRARY, installation_ / "launcher" / "libUI.so",
                  fs::copy_options::overwrite_existing);
}

void LauncherBinaryFixture::nameUnreachableServer() {
    writeFile("launcher/update.cfg",
              "<info code=\"QA\"><first value=\"http://127.0.0.1:9\"/></info>");
}

void LauncherBinaryFixture::installFile(const fs::path& source, const std::string& relative) {
    const fs::path target = installation_ / relative;
    fs::create_directories(target.parent_path());
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
}

void LauncherBinaryFixture::writeFile(const std::string& relative, const std::string& content) {
    const fs::path target = installation_ / relative;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << content;
}

// Output is not redirected here, so standardOutput() and standardError() still give what an
// earlier capturing run left.
int LauncherBinaryFixture::run(const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment) {
    return runIn(arguments, environment, installation_, false, false);
}

int LauncherBinaryFixture::runFrom(const fs::path& directory, bool removed) {
    return runIn({"quarn"}, {}, directory, removed, true);
}

int LauncherBinaryFixture::runCapturing(const std::vector<std::string>& arguments) {
    return runIn(arguments, {}, installation_, false, true);
}

// Gives an empty string when no capturing run has created the file yet.
std::string LauncherBinaryFixture::standardOutput() const {
    std::ifstream in(root_ / "stdout.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string LauncherBinaryFixture::standardError() const {
    std::ifstream in(root_ / "stderr.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int LauncherBinaryFixture::runIn(const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& environment,
                                 const fs::path& directory, bool removeDirectory, bool keepStderr) {
    // The launcher starts its BitTorrent engine at once.
    if (!onlyLoopbackNetwork()) throw std::runtime_error(kNeedsIsolatedNetwork);
    // These strings are built before the fork and outlive it, so the child can use their c_str()
    // pointers up to execv.
    const std::string program = launcherPath().string();
    const std::string log = (root_ / "ui.log").string();
    const std::string errors = (root_ / "stderr.log").string();
    const std::string output = (root_ / "stdout.log").string();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::setenv("RECORDING_UI_LOG", log.c_str(), 1);
        // Applied after RECORDING_UI_LOG is set, so a caller's entry of the same name wins.
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        // The child leaves by _exit, which skips the exit handlers and stdio buffers copied from
        // the test process. A failed preparation shows up as 126, a failed execv as 127.
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        // Comes after chdir so that the launcher starts inside a directory that no longer exists;
        // rmdir refuses one that is not empty.
        if (removeDirectory && ::rmdir(directory.c_str()) != 0) ::_exit(126);
        if (keepStderr) {
            // O_TRUNC keeps the output of an earlier run out of this one's.
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG, waitpid returns 0 as long as the child is running, which leaves room to check
    // the deadline between polls.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            throw std::runtime_error("launcher did not end within 60 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A crash has no exit status, so it throws instead of passing for a result.
    if (!WIFEXITED(status)) throw std::runtime_error("launcher died by a signal");
    // An exit status keeps only the low eight bits: -1 arrives as 255 and the cast makes it -1
    // again, while 7 stays 7. Results outside -128 to 127 do not survive.
    return static_cast<signed char>(WEXITSTATUS(status));
}

// runIn never empties this log, so a test with several runs has to note the size before a run to
// tell its lines apart.
std::vector<std::string> LauncherBinaryFixture::uiLog() const {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "ui.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines: "run" does not match "run returns 7".
bool LauncherBinaryFixture::uiLogged(const std::string& line) const {
    const auto lines = uiLog();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
