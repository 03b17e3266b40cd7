// What a thread of the library sets up before it reads an archive, and how many
// threads are worth starting. The system's side is in thread_setup_posix.cpp or
// thread_setup_win.cpp.
#pragma once

#include <cstddef>

namespace unpack {

// While it lives, libarchive hands entry names outside ASCII to this thread intact.
// On POSIX entry names reach us in the locale's character set, and the host's narrow
// encoding is UTF-8 whatever its locale says: a "C" locale would turn every name
// outside ASCII into a conversion failure, so only this thread's locale changes, and
// only meanwhile. libarchive on Windows keeps names as UTF-16 and needs nothing.
class Utf8EntryNames {
public:
    Utf8EntryNames();
    ~Utf8EntryNames();
    Utf8EntryNames(const Utf8EntryNames&) = delete;
    Utf8EntryNames& operator=(const Utf8EntryNames&) = delete;

private:
    void* utf8_ = nullptr;
    void* previous_ = nullptr;
};

// The cores this process may run on, which a container, taskset or affinity mask may
// hold below what the machine has; at least 1.
std::size_t usableCores();

}  // namespace unpack
