// Test fixtures for transfers over loopback: a scratch directory, outside programs
// started and stopped by the test, an nginx server, and small socket servers that
// misbehave on purpose.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sandbox.h"

namespace fixtures {

using ::Sandbox;

void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);
// `size` bytes that do not repeat in any short period.
std::string randomBytes(std::size_t size, unsigned seed);

// A port on 127.0.0.1 that was free a moment ago.
int freePort();
// `count` consecutive ports that were free a moment ago.
int freePortRange(int count);
// Waits until something accepts connections on 127.0.0.1:port.
bool waitForPort(int port, std::chrono::milliseconds limit = std::chrono::seconds(10));

// An outside program, started with `argv` (argv[0] is looked up on PATH) and its
// output sent to `logFile`; ended with SIGTERM (then SIGKILL) when destroyed.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& logFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Waits for the program to end by itself; its exit status, or -1 after `limit`.
    int wait(std::chrono::milliseconds limit);
    int pid() const { return pid_; }

private:
    int pid_ = -1;
};

// Runs a program to its end; true when it exited with status 0.
bool runProgram(const std::vector<std::string>& argv, const std::filesystem::path& logFile);

// nginx on 127.0.0.1 serving `root`, with an access log of request lines. Each entry of
// `locations` is a location block added to the server, with "@ROOT@" replaced by the
// served directory and "@PORT@" by the port.
class Nginx {
public:
    explicit Nginx(const std::filesystem::path& root,
                   const std::vector<std::string>& locations = {});
    ~Nginx();
    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // Request lines ("GET /a%20b HTTP/1.1"), in order of arrival.
    std::vector<std::string> requestLines() const;

private:
    Sandbox dir_{"nginx"};
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// Accepts every connection, answers with a header that promises `promised` bytes,
// sends `sent` of them and then goes silent until destroyed.
class StallingServer {
public:
    StallingServer(std::size_t promised, std::size_t sent);
    ~StallingServer();
    int port() const { return port_; }

private:
    void serve();
    int listener_ = -1;
    int port_ = 0;
    std::size_t promised_;
    std::size_t sent_;
    std::atomic<bool> stop_{false};
    std::vector<int> clients_;
    std::thread thread_;
};

// Answers every request with 200 and a body that never ends, sent as fast as the
// client reads it: without a length (the end would be the connection's), chunked, or
// after a Content-Length of `announced` bytes that it then overruns; or (headers) an
// answer whose header lines never end.
class EndlessServer {
public:
    enum class Framing { unannounced, chunked, announced, headers };
    explicit EndlessServer(Framing framing, std::uint64_t announced = 0);
    ~EndlessServer();
    int port() const { return port_; }
    // Body bytes handed to the kernel so far, over all connections.
    std::uint64_t sent() const { return sent_.load(); }

private:
    void serve();
    void stream(int client);
    int listener_ = -1;
    int port_ = 0;
    Framing framing_;
    std::uint64_t announced_;
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A tmpfs of `bytes` mounted on the directory `at` in a mount namespace of this
// process alone; unmounted when destroyed. mounted() is false where no mount
// namespace can be made (then nothing changed).
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& at, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

// A listening socket that never accepts and whose queue is full, so a new connection
// attempt hangs until the client gives up: an address that cannot be reached.
class BlackholeListener {
public:
    BlackholeListener();
    ~BlackholeListener();
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// Holds `count` ports from `first` on all interfaces (IPv4 and IPv6) until destroyed.
class PortBlocker {
public:
    PortBlocker(int first, int count);
    ~PortBlocker();
    std::size_t held() const { return sockets_.size(); }

private:
    std::vector<int> sockets_;
};

}  // namespace fixtures
