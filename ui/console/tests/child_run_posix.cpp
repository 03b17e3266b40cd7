/*
 * Forks and execs a program from the test executable's folder, with its standard output going into
 * a pipe that the parent drains before it collects the exit status. When the pipe or the fork
 * fails, the result keeps empty output and exit code -1.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "ui/console/tests/child_run.h"

namespace console_ui::test {

ChildRun runBesideTest(const std::string& name, const std::vector<std::string>& arguments,
                       const std::filesystem::path& directory,
                       const std::vector<std::string>& environment) {
    ChildRun run;
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
    int out[2];
    if (::pipe(out) != 0) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDERR_FILENO);
        ::dup2(null, STDIN_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        ::unsetenv("QUARN_UI_MODE");
        // putenv keeps the pointer instead of copying; the strings stay alive until execv hands
        // them to the new program.
        for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Reading comes before waitpid: a child blocked on a full pipe would never exit.
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    // A child ended by a signal has no exit code, so -1 stays.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace console_ui::test
