#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/encoding.h"
#include "platform/shell.h"

namespace platform {
namespace {

std::vector<std::string> splitOnBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Runs in the grandchild between fork and exec: only async-signal-safe calls.
[[noreturn]] void execDetached(const char* path, char* const* argv, int errorPipe) {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
    // Nothing of the launcher's (lock files of its named mutexes above all) may stay
    // open in the program; the error pipe closes by itself on a successful exec.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 65536; ++fd) {
            if (fd != errorPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ::execv(path, argv);
    const int error = errno;
    [[maybe_unused]] const auto written = ::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

ProgramStart failed(int error) {
    char buffer[256];
    // The GNU strerror_r: the text may be a static string rather than the buffer.
    return {false, wideFromNarrow(::strerror_r(error, buffer, sizeof buffer))};
}

}  // namespace

ProgramStart startProgram(const std::wstring& program, const std::wstring& parameters) {
    std::string path = narrowFromWide(program);
    if (path.empty()) return failed(ENOENT);
    if (path.find('/') == std::string::npos) path = "./" + path;

    std::vector<std::string> words = splitOnBlanks(narrowFromWide(parameters));
    words.insert(words.begin(), narrowFromWide(program));
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return failed(errno);
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return failed(error);
    }
    if (middle == 0) {
        // The middle process leaves at once, so the program is adopted by init and
        // never becomes a zombie of the launcher; its own session keeps it apart from
        // the launcher's terminal and process group.
        ::close(errorPipe[0]);
        ::setsid();
        const pid_t program = ::fork();
        if (program == 0) execDetached(path.c_str(), argv.data(), errorPipe[1]);
        if (program < 0) {
            const int error = errno;
            [[maybe_unused]] const auto written = ::write(errorPipe[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(errorPipe[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = ::read(errorPipe[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    if (got == 0) return {true, {}};  // end of file: exec closed the pipe
    return failed(got == static_cast<ssize_t>(sizeof error) ? error : ECHILD);
}

}  // namespace platform
