/*
 * Gives transfer tests real peers on loopback: child programs, a private nginx, socket servers
 * that stall or never finish, a tiny file system and ports that hang or are held. Nginx draws a
 * port from freePort, writes its configuration, starts a ChildProcess and accepts it once both its
 * pid file and its port answer. The two socket servers run serve() on a thread of their own, and
 * their destructors set stop_, join that thread and only then close descriptors. Each resource
 * lasts as long as the object that holds it, so a test must keep the fixture alive while it uses
 * the port or directory.
 */
#include "tests/transfer/fixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fixtures {
namespace fs = std::filesystem;

// The stream is closed on return, so the content can be read back by then. Write errors are not
// reported.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A file that is missing or cannot be opened reads as an empty string; the polling helpers below
// rely on this while nginx has not yet written its files.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The same size and seed give the same bytes, so a failing comparison can be repeated. Each byte
// is the low eight bits of one draw.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket on 127.0.0.1:port (0: any free port); -1 when the port is taken.
int listenOn(int port, int backlog) {
    // SO_REUSEADDR is not set, so on Linux a port with connections still in TIME_WAIT counts as
    // taken too. The caller owns the returned descriptor.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Needed after binding to port 0, where only the kernel knows which port it picked.
int boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Tests the port by really listening on it, then lets it go, so the answer can be out of date as
// soon as it is given.
bool portIsFree(int port) {
    const int fd = listenOn(port, 1);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

int freePort() {
    const int fd = listenOn(0, 1);
    const int port = boundPort(fd);
    ::close(fd);
    return port;
}

int freePortRange(int count) {
    // Below the kernel's ephemeral ports (32768 and up here), which outgoing connections
    // and port-0 servers of tests running beside this one take at any moment.
    std::mt19937 generator(std::random_device{}());
    // Both bounds are inclusive: for a count of 10 the first port is 20000 to 31990 and the last
    // at most 31999. A count above 12000 would cross the bounds.
    std::uniform_int_distribution<int> base(20000, 32000 - count);
    for (;;) {
        const int first = base(generator);
        bool free = true;
        // Stops at the first taken port; the outer loop then draws a new start, without limit,
        // until a whole run is free.
        for (int port = first; free && port < first + count; ++port) free = portIsFree(port);
        if (free) return first;
    }
}

// Probes with real connections that are closed without a request, so the server under test sees
// them.
bool waitForPort(int port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A socket whose connect failed is not reliably usable again, so each round opens a new
        // one.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(port);
        const bool up =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const fs::path& logFile) {
    std::vector<char*> arguments;
    // The argument list and log name are built before the fork, so that the child need not
    // allocate memory between fork and exec, where another thread's lock could be held for good.
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const std::string log = logFile.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // A program that cannot be started does not make the constructor throw: the child exits with
    // 127, which wait() returns.
    if (pid_ == 0) {
        // Appending lets standard output and standard error share the file, and lets a later start
        // with the same log add to it.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
}

// Returns -1 for a timeout, for death by a signal and for a child already collected; only after a
// timeout is pid_ still positive.
int ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once collected, the pid may be given to another process, so it is forgotten here and
            // the destructor cannot signal a stranger.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // A program killed by SIGTERM also yields -1, so pid_ tells whether it is really still running
    // and needs SIGKILL.
    if (wait(std::chrono::seconds(3)) == -1 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// A program still running after 60 seconds counts as failed and is ended by the destructor.
bool runProgram(const std::vector<std::string>& argv, const fs::path& logFile) {
    ChildProcess program(argv, logFile);
    return program.wait(std::chrono::seconds(60)) == 0;
}

namespace {

bool waitForPidFile(const fs::path& file, int pid) {
    // The newline is part of the match, so a half-written pid is not accepted. The wait lasts
    // about five seconds: 250 rounds of 20 ms.
    const std::string expected = std::to_string(pid) + "\n";
    for (int i = 0; i < 250; ++i) {
        if (readFile(file) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

Nginx::Nginx(const fs::path& root, const std::vector<std::string>& locations) {
    // freePort has let its port go before nginx binds it, so another process may take it first;
    // each attempt uses a new port and a new configuration.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        port_ = freePort();
        std::string blocks;
        // Taken by value, since the placeholders must survive for the next attempt's port.
        for (std::string block : locations) {
            for (const auto& [key, value] :
                 {std::pair<std::string, std::string>{"@ROOT@", root.string()},
                  {"@PORT@", std::to_string(port_)}}) {
                // Searches from the start after each replacement, so a value must not contain its
                // own placeholder.
                for (auto at = block.find(key); at != std::string::npos; at = block.find(key)) {
                    block.replace(at, key.size(), value);
                }
            }
            blocks += "    " + block + "\n";
        }
        const std::string d = dir_.root().string();
        // Logs, pid and temporary folders all lie in this object's directory, so several servers
        // can run side by side.
        writeFile(
            dir_ / "nginx.conf",
            "master_process off;\nworker_processes 1;\npid " + d +
                "/nginx.pid;\n"
                "error_log " +
                d +
                "/error.log;\nevents { worker_connections 256; }\n"
                "http {\n  log_format lines '$request';\n  access_log " +
                d + "/access.log lines;\n  client_body_temp_path " + d +
                "/body;\n"
                "  proxy_temp_path " +
                d + "/proxy;\n  fastcgi_temp_path " + d +
                "/fcgi;\n"
                "  uwsgi_temp_path " +
                d + "/uwsgi;\n  scgi_temp_path " + d +
                "/scgi;\n"
                "  default_type application/octet-stream;\n  server {\n    listen 127.0.0.1:" +
                std::to_string(port_) + ";\n    root " + root.string() + ";\n" + blocks +
                "  }\n}\n");
        // With "daemon off" and no master process, nginx stays the very child started here, which
        // makes its pid comparable with the pid file. A failed attempt's process is ended when
        // this variable goes out of scope.
        auto process = std::make_unique<ChildProcess>(
            std::vector<std::string>{"nginx", "-p", d, "-e", d + "/error.log", "-c",
                                     d + "/nginx.conf", "-g", "daemon off;"},
            dir_ / "output.log");
        // nginx writes its pid file only once it holds its port; a port that merely
        // answers could belong to another test's server.
        if (waitForPidFile(dir_ / "nginx.pid", process->pid()) && waitForPort(port_)) {
            process_ = std::move(process);
        }
    }
    if (!process_) throw std::runtime_error("nginx did not start: " + readFile(dir_ / "error.log"));
}

Nginx::~Nginx() {
    // Ends nginx while the directory with its configuration and logs still exists.
    process_.reset();
}

std::string Nginx::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> Nginx::requestLines() const {
    // nginx logs a request when it has finished it, which may be just after the client
    // read the last byte: wait until the log stays the same, a while longer while empty.
    std::string text = readFile(dir_ / "access.log");
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string again = readFile(dir_ / "access.log");
        // A log with lines is done after two equal reads 20 ms apart; an empty one only after
        // eleven rounds, about 220 ms, so "no requests" takes longer to conclude.
        if (again == text && (!again.empty() || i >= 10)) break;
        text = std::move(again);
    }
    std::vector<std::string> lines;
    std::istringstream log(text);
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

StallingServer::StallingServer(std::size_t promised, std::size_t sent)
    : promised_(promised), sent_(sent) {
    listener_ = listenOn(0, 16);
    port_ = boundPort(listener_);
    // Started last, because serve() uses the listener at once.
    thread_ = std::thread([this] { serve(); });
}

StallingServer::~StallingServer() {
    stop_ = true;
    // clients_ has no lock: it belongs to the serving thread until this join.
    thread_.join();
    for (const int client : clients_) ::close(client);
    ::close(listener_);
}

void StallingServer::serve() {
    while (!stop_) {
        // A bounded poll rather than a blocking accept, so stop_ is seen within about 50 ms.
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Kept open until destruction; closing it would show the client a broken transfer instead
        // of silence.
        clients_.push_back(client);
        char request[4096];
        (void)::recv(client, request, sizeof request, 0);
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(promised_) + "\r\n\r\n" +
            std::string(sent_, 'x');
        (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
}

EndlessServer::EndlessServer(Framing framing, std::uint64_t announced)
    : framing_(framing), announced_(announced) {
    listener_ = listenOn(0, 16);
    port_ = boundPort(listener_);
    thread_ = std::thread([this] { serve(); });
}

EndlessServer::~EndlessServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void EndlessServer::serve() {
    while (!stop_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Clients are served one after another: the next waits in the listen queue until this one
        // leaves.
        stream(client);
        ::close(client);
    }
}

// Sends until the client goes away or the server is destroyed.
void EndlessServer::stream(int client) {
    char request[4096];
    (void)::recv(client, request, sizeof request, 0);
    std::string header = "HTTP/1.1 200 OK\r\n";
    if (framing_ == Framing::chunked) header += "Transfer-Encoding: chunked\r\n";
    if (framing_ == Framing::announced)
        header += "Content-Length: " + std::to_string(announced_) + "\r\n";
    if (framing_ == Framing::unannounced) header += "Connection: close\r\n";
    // The blank line ends the header, so it is left out when the filler lines are to continue the
    // header without end.
    if (framing_ != Framing::headers) header += "\r\n";
    if (::send(client, header.data(), header.size(), MSG_NOSIGNAL) < 0) return;
    const std::string block(std::size_t{64} << 10, 'e');
    // A chunk's size is written in hexadecimal: 10000 is 65536, exactly the 64 KiB block. No
    // zero-sized chunk follows, so the body never ends.
    const std::string piece = framing_ == Framing::chunked ? "10000\r\n" + block + "\r\n"
                              : framing_ == Framing::headers
                                  ? "X-Filler: " + std::string(1000, 'h') + "\r\n"
                                  : block;
    while (!stop_) {
        pollfd writable{client, POLLOUT, 0};
        if (::poll(&writable, 1, 50) <= 0) continue;
        if ((writable.revents & (POLLERR | POLLHUP)) != 0) return;
        const ssize_t sent = ::send(client, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        // Counts whatever is sent after the first header, including chunk size lines or filler
        // header lines.
        sent_ += static_cast<std::uint64_t>(sent);
    }
}

SmallDisk::SmallDisk(const fs::path& at, std::size_t bytes) : at_(at) {
    // Only this process sees the mount; a private root keeps it from spreading back.
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    // The size is in bytes: 64 << 10 gives "size=65536".
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // Detaching works even while a file on the mount is still open.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

BlackholeListener::BlackholeListener() {
    // On Linux a backlog of 0 still admits one waiting connection, so the three attempts below
    // more than fill it.
    listener_ = listenOn(0, 0);
    port_ = boundPort(listener_);
    // Fill the accept queue; from then on the kernel drops every new connection request.
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, because the attempts that find the queue full would otherwise hold up the
        // constructor.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(port_);
        (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        fillers_.push_back(fd);
    }
    // Gives the kernel time to finish the handshakes that fill the queue before a test connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

BlackholeListener::~BlackholeListener() {
    for (const int fd : fillers_) ::close(fd);
    ::close(listener_);
}

PortBlocker::PortBlocker(int first, int count) {
    for (int port = first; port < first + count; ++port) {
        // One dual-stack socket holds the port for IPv4 and IPv6 alike.
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set explicitly, since the default for IPv6-only sockets is a system setting.
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        address.sin6_addr = in6addr_any;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, 1) == 0) {
            // A port that someone else already holds is skipped, so held() can be lower than the
            // count asked for.
            sockets_.push_back(fd);
        } else {
            ::close(fd);
        }
    }
}

PortBlocker::~PortBlocker() {
    for (const int fd : sockets_) ::close(fd);
}

}  // namespace fixtures
