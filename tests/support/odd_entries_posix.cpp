/*
 * Puts entries that are awkward to read at a given path, clears them again, and finds out whether
 * a read of a FIFO hangs. Placing starts by clearing the path, so one path can serve several kinds
 * in turn; false means that the entry was not made or lacks its effect here. The blocking check
 * runs the read on a second thread and frees it if it is stuck opening the FIFO.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <fstream>
#include <thread>

#include "tests/support/odd_entries.h"

namespace fs = std::filesystem;

bool placeOddEntry(const fs::path& path, OddEntry kind) {
    removeOddEntry(path);
    fs::create_directories(path.parent_path());
    switch (kind) {
        case OddEntry::directory:
            return fs::create_directory(path);
        case OddEntry::fifo:
            return ::mkfifo(path.c_str(), 0600) == 0;
        case OddEntry::unreadable: {
            std::ofstream(path, std::ios::binary) << "[DOWNLOADPATH]\nDOWNLOAD=http://x\n";
            fs::permissions(path, fs::perms::none);
            // A process with root's rights can open the file in spite of its empty mode; false
            // then tells the caller that this kind cannot be shown.
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd < 0) return true;
            ::close(fd);
            return false;
        }
        case OddEntry::readError:
            fs::create_symlink("/proc/self/mem", path);
            return true;
    }
    return false;
}

void removeOddEntry(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

bool returnsWithoutBlocking(const std::function<void()>& read, const fs::path& fifo) {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread reader([&] {
        try {
            read();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Taken before the loop below frees a stuck reader, which then sets done as well.
    const bool returned = done;
    while (!done) {
        // Succeeds only while a reader waits in open(); it then reads to the end at once.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    if (failure) std::rethrow_exception(failure);  // reported by the test, on its own thread
    return returned;
}
