#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "archive/tests/kill_hook.h"
#include "tests/support/call_record.h"

extern char** environ;

namespace {

std::atomic<int> renamesLeft{0};  // 0: no kill placed
std::atomic<bool> swapsRefused{false};

// Ends the process right after the call that used up the count.
long counted(long result) {
    const int reason = errno;
    if (renamesLeft.load() > 0 && renamesLeft.fetch_sub(1) == 1) {
        ::kill(::getpid(), SIGKILL);
    }
    errno = reason;
    return result;
}

}  // namespace

// The C library's rename functions, as the library this program loads finds them: the
// program's own definitions come first (archive_tests.cmake exports them).
extern "C" int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                         unsigned int flags) noexcept {
    if ((flags & RENAME_EXCHANGE) && swapsRefused.load()) {
        errno = EINVAL;
        return -1;
    }
    // Noted for the durability tests, which may have it fail.
    if (const int error =
            call_record::noteRename("renameat2", fromDirectory, from, toDirectory, to)) {
        errno = error;
        return -1;
    }
    return static_cast<int>(
        counted(::syscall(SYS_renameat2, fromDirectory, from, toDirectory, to, flags)));
}

extern "C" int renameat(int fromDirectory, const char* from, int toDirectory,
                        const char* to) noexcept {
    if (const int error =
            call_record::noteRename("renameat", fromDirectory, from, toDirectory, to)) {
        errno = error;
        return -1;
    }
    return static_cast<int>(
        counted(::syscall(SYS_renameat2, fromDirectory, from, toDirectory, to, 0)));
}

extern "C" int rename(const char* from, const char* to) noexcept {
    if (const int error = call_record::noteRename("rename", AT_FDCWD, from, AT_FDCWD, to)) {
        errno = error;
        return -1;
    }
    return static_cast<int>(counted(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0)));
}

namespace extract_test {

bool killAfterRenames(int count, bool refuseSwaps) {
    swapsRefused = refuseSwaps;
    renamesLeft = count;
    return true;
}

bool foldersSwapInOneStep(bool refuseSwaps) {
    return !refuseSwaps;
}

ChildEnd runChildTest(const std::string& filter, const std::filesystem::path& directory,
                      const std::string& name, const std::string& value) {
    std::string program = "/proc/self/exe";
    std::string argument = "--gtest_filter=" + filter;
    char* argv[] = {program.data(), argument.data(), nullptr};
    std::vector<std::string> variables;
    for (char** at = environ; *at; ++at) {
        variables.emplace_back(*at);
    }
    variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid) {
        return ChildEnd::failed;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        return ChildEnd::killed;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::finished : ChildEnd::failed;
}

}  // namespace extract_test
