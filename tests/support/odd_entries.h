// Things that can sit where the launcher expects one of its files and that are no file
// it can read, for tests that every reader treats them like a missing file.
#pragma once

#include <filesystem>
#include <functional>

enum class OddEntry {
    directory,
    fifo,        // opening it for reading blocks until a writer comes, unless done with care
    unreadable,  // a file without read permission
    readError,   // a regular file whose reads fail (EIO): a link to /proc/self/mem
};

struct OddEntryCase {
    const char* name;
    OddEntry kind;
};

inline constexpr OddEntryCase kOddEntries[] = {
    {"directory", OddEntry::directory},
    {"FIFO", OddEntry::fifo},
    {"file without read permission", OddEntry::unreadable},
    {"file whose reads fail", OddEntry::readError},
};

// Puts `kind` at `path`, making the directories above it and replacing what was there.
// False when this process cannot be shown it (a process with the right to override
// file permissions reads an unreadable file all the same): the caller skips the case.
bool placeOddEntry(const std::filesystem::path& path, OddEntry kind);

// Removes whatever `placeOddEntry` put at `path`.
void removeOddEntry(const std::filesystem::path& path);

// Runs `read` on a thread of its own and tells whether it returned by itself within a
// few seconds. When it did not, it is taken to be blocked opening the FIFO at `fifo`:
// a writer attached there and closed again sets it free, so a failing test still ends.
// An exception `read` throws is thrown again here.
bool returnsWithoutBlocking(const std::function<void()>& read, const std::filesystem::path& fifo);
