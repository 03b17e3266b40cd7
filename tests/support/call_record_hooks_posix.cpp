// The C library's sync and rename functions as this test program and the libraries it
// loads find them (call_record.h): each call is noted, then made as a system call.
// Link this file only into a test program that has no stand-ins of its own for them.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/call_record.h"

namespace {

int failedWith(int error) {
    errno = error;
    return -1;
}

}  // namespace

extern "C" int fsync(int fd) noexcept {
    call_record::noteSync("fsync", fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) noexcept {
    call_record::noteSync("fdatasync", fd);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int syncfs(int fd) noexcept {
    call_record::noteSync("syncfs", fd);
    return static_cast<int>(::syscall(SYS_syncfs, fd));
}

extern "C" int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                         unsigned int flags) noexcept {
    if (const int error =
            call_record::noteRename("renameat2", fromDirectory, from, toDirectory, to))
        return failedWith(error);
    return static_cast<int>(::syscall(SYS_renameat2, fromDirectory, from, toDirectory, to, flags));
}

extern "C" int renameat(int fromDirectory, const char* from, int toDirectory,
                        const char* to) noexcept {
    if (const int error = call_record::noteRename("renameat", fromDirectory, from, toDirectory, to))
        return failedWith(error);
    return static_cast<int>(::syscall(SYS_renameat2, fromDirectory, from, toDirectory, to, 0));
}

extern "C" int rename(const char* from, const char* to) noexcept {
    if (const int error = call_record::noteRename("rename", AT_FDCWD, from, AT_FDCWD, to))
        return failedWith(error);
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}
