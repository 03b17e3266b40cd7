#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/tests/extract_test_host.h"

extern char** environ;

namespace extract_test {

bool runTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (auto& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

std::string toolPath(const std::filesystem::path& path) {
    return path.string();
}

bool namesIgnoreCase() {
    return false;
}

bool isReadOnly(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0;
}

void allowWritingBelow(const std::filesystem::path&) {
    // The sandbox gives its folders back their rights; a file's own mode does not
    // keep it from being removed.
}

}  // namespace extract_test
