// Test helpers: a child program started with its own directory, environment and stack
// limit, and a report server on loopback port 80 that records what it receives.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

class ChildProcess {
public:
    struct Options {
        std::filesystem::path directory;
        std::map<std::string, std::string> environment;
        std::size_t stackLimit = 0;  // bytes; 0 keeps the inherited limit
        bool captureFirstLine = false;
        // When set, the child sees this file as /etc/hosts (in a mount namespace of its
        // own), so that a host name built into a program can point at loopback.
        std::filesystem::path hostsFile;
    };
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The first line the child wrote to its standard output (captureFirstLine).
    std::string firstLine();
    // The wait status, or nothing when the child did not end in time.
    std::optional<int> waitFor(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool ended_ = false;
};

class LoopbackReportServer {
public:
    // Answers every request with `reply`, byte for byte.
    explicit LoopbackReportServer(const std::string& reply);
    // Accepts and reads every request, and never answers.
    static LoopbackReportServer silent();
    ~LoopbackReportServer();

    // The requests received so far, in order.
    std::vector<std::string> requests() const;

private:
    LoopbackReportServer(const std::string& reply, bool silent);
    Sandbox directory_{"report-server"};
    std::optional<ChildProcess> process_;
};

std::string readFile(const std::filesystem::path& path);
// UTF-16LE bytes as wide text (characters of the basic plane, as reports hold them).
std::wstring fromUtf16Le(const std::string& bytes);
