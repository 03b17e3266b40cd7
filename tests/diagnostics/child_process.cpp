/*
 * Runs programs as child processes, and runs the Python report server as one of them. The options
 * are applied between fork and exec, so they affect the child and leave the test process as it
 * was. The server prints "ready" once started, which its constructor waits for, and requests()
 * later reads the numbered files found in the shared directory.
 */
#include "tests/diagnostics/child_process.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    int pipeEnds[2] = {-1, -1};
    if (options.captureFirstLine && ::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    // These pointers borrow the strings in `argv`, and execv needs the closing null pointer to
    // find the end of the list.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (options.captureFirstLine) {
            ::dup2(pipeEnds[1], 1);
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        }
        for (const auto& [name, value] : options.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (options.stackLimit) {
            // Sets the soft and hard limits alike; both survive the exec.
            rlimit limit{options.stackLimit, options.stackLimit};
            ::setrlimit(RLIMIT_STACK, &limit);
        }
        // Each failing stage has its own exit code: 126 for the directory, 125 for the hosts file,
        // 127 for the exec. _exit skips the exit handlers and stream buffers copied from the
        // parent.
        if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
        // Private first: the bind mount must never reach the namespace the tests run in.
        if (!options.hostsFile.empty() &&
            (::unshare(CLONE_NEWNS) != 0 ||
             ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount(options.hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)) {
            ::_exit(125);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // While the parent held this write end, firstLine() would never see end of file from a child
    // that exits without a newline.
    if (options.captureFirstLine) {
        ::close(pipeEnds[1]);
        output_ = pipeEnds[0];
    }
}

ChildProcess::~ChildProcess() {
    // A child already reaped must not be signalled, as its pid may belong to another process by
    // then.
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
}

std::string ChildProcess::firstLine() {
    std::string line;
    char c;
    while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// Polls every 5 ms. On a timeout the child keeps running and can be waited for again, or is killed
// by the destructor.
std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ended_ = true;
    return status;
}

LoopbackReportServer::LoopbackReportServer(const std::string& reply)
    : LoopbackReportServer(reply, false) {}

LoopbackReportServer LoopbackReportServer::silent() {
    return LoopbackReportServer("", true);
}

LoopbackReportServer::LoopbackReportServer(const std::string& reply, bool silent) {
    std::vector<std::string> argv{"/usr/bin/python3", REPORT_SERVER_SCRIPT,      "--port", "80",
                                  "--record",         directory_.root().string()};
    if (silent) {
        argv.push_back("--silent");
    } else {
        // Written and closed before the server starts, so the reply is complete when it is read.
        std::ofstream(directory_ / "reply", std::ios::binary) << reply;
        argv.insert(argv.end(), {"--reply", (directory_ / "reply").string()});
    }
    process_.emplace(argv, ChildProcess::Options{{}, {}, 0, true, {}});
    if (process_->firstLine() != "ready") throw std::runtime_error("report server did not start");
}

LoopbackReportServer::~LoopbackReportServer() {
    process_.reset();
}

std::vector<std::string> LoopbackReportServer::requests() const {
    std::vector<std::string> found;
    // Counts up from request-1 and stops at the first number without a file.
    for (int n = 1; fs::exists(directory_ / ("request-" + std::to_string(n))); ++n) {
        found.push_back(readFile(directory_ / ("request-" + std::to_string(n))));
    }
    return found;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::wstring fromUtf16Le(const std::string& bytes) {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first: AC 20 becomes 0x20AC. Without the unsigned casts, a signed char of AC
        // would extend its sign over the high byte.
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text;
}
