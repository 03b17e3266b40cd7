// A record of the calls that make written data durable and the renames that publish it
// (fsync, fdatasync, syncfs, rename, renameat, renameat2), with the paths they touched,
// so that a test can assert an order such as "the file was flushed before its rename"
// or "the folder was synced before the extraction returned", and can make one chosen
// rename fail as a full or failing disk would.
//
// The hooks are the test program's own definitions of those C library functions
// (call_record_hooks_posix.cpp, or a test's existing stand-ins calling noteSync and
// noteRename): code linked into the program and libraries it loads find them before the
// C library's. That works under AddressSanitizer as it is, where an LD_PRELOAD shim
// would have to be loaded after the sanitizer's runtime in every test's environment.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace call_record {

struct Call {
    std::string function;  // "fsync", "syncfs", "rename", ...
    std::string path;      // the file synced, or the rename's source (absolute)
    std::string target;    // the rename's target (absolute); empty for a sync
};

// Starts recording in this process (what was recorded before is dropped). With the
// environment variable QUARN_CALL_RECORD naming a file, every call is also appended to
// it as "function\tpath\ttarget", for a test that runs another program of this build.
void start();
// Stops recording and returns the calls in the order they were made.
std::vector<Call> stop();

// Makes the `nth` rename (1 = the next) whose resolved target ends with `targetEnd`
// fail with `error`, once; cleared by start().
void failRename(const std::string& targetEnd, int nth, int error);

// Runs `hook` before each rename from now on, on the renaming thread and outside the
// record's lock (it may wait for other threads' renames); cleared by start() and stop().
// A test makes writers overlap with it that would otherwise rarely meet.
void beforeRename(std::function<void(const Call&)> hook);

// For the hooks: notes a sync of `fd`.
void noteSync(const char* function, int fd);
// For the hooks: notes a rename; returns 0 to let it through, or the errno it fails with.
int noteRename(const char* function, int fromDirectory, const char* from, int toDirectory,
               const char* to);

// The position of the first call matching `function` and `path` (and `target`, unless
// empty) from `from` on; calls.size() when there is none.
std::size_t find(const std::vector<Call>& calls, const std::string& function,
                 const std::string& path, const std::string& target = {}, std::size_t from = 0);

// The calls, one a line, for a failure message.
std::string shown(const std::vector<Call>& calls);

}  // namespace call_record
