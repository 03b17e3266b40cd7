#include <sched.h>
#include <sys/mount.h>

#include "tests/support/small_file_system.h"

bool mountSmallFileSystem(const std::filesystem::path& at, const char* size) {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", at.c_str(), "tmpfs", 0, size) == 0;
}

void unmountSmallFileSystem(const std::filesystem::path& at) {
    ::umount2(at.c_str(), MNT_DETACH);
}
