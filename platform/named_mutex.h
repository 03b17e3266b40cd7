// Named mutexes that other processes can see: the launcher's single-instance guards.
//
// Convention shared with outside programs (the game client, tests): the mutex NAME is the
// file "NAME.mutex" in $XDG_RUNTIME_DIR, or in /tmp when that is unset. The mutex exists
// while at least one process holds a shared flock(2) on that file; holding one is all
// another program has to do to "own" it. The file itself is never removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class NamedMutex {
public:
    // `exists`: the open failed, but in the way the system answers for a mutex that is
    // there (ERROR_FILE_EXISTS on Windows); the guard counts it as present.
    enum class OpenError { none, notFound, exists, failed };

    struct Opened;
    struct Created;

    // Opens an existing mutex. `handle` is set only when the mutex exists.
    static Opened open(std::wstring_view name);

    // Creates the mutex, or joins it when it exists already (then `alreadyExisted` is
    // true, like ERROR_ALREADY_EXISTS). Empty when the lock file cannot be used at all.
    [[nodiscard]] static std::optional<Created> create(std::wstring_view name);

    // Lock file that stands for `name`.
    static std::string lockFilePath(std::wstring_view name);

    NamedMutex(NamedMutex&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    ~NamedMutex();  // closes the handle; the mutex ends with its last holder

private:
    explicit NamedMutex(std::intptr_t fd) : fd_(fd) {}
    std::intptr_t fd_ = -1;  // a descriptor on POSIX, a kernel handle on Windows
};

struct NamedMutex::Opened {
    std::optional<NamedMutex> handle;
    OpenError error = OpenError::none;
};

struct NamedMutex::Created {
    NamedMutex handle;
    bool alreadyExisted = false;
};

}  // namespace platform
