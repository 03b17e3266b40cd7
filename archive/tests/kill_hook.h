// A kill placed right after the Nth rename the archive library makes, in a child
// process that extracts one step, so that a test can look at what a kill at each
// point of a step leaves behind. The shipped library is used unchanged: the hook sits
// in the test program (on Linux the program's own rename functions stand in for the C
// library's, on Windows the library's import of MoveFileExW is pointed at ours).
#pragma once

#include <filesystem>
#include <string>

namespace extract_test {

// Makes this process end at once, as by SIGKILL or TerminateProcess, right after the
// `count`th rename from now has been done. With `refuseSwaps` the renames that swap
// two names in one step are refused as some file systems do, so that the library's
// other way is taken. False when the hook cannot be placed.
bool killAfterRenames(int count, bool refuseSwaps);

// Whether a folder and a file swap in one step on this system (with swaps refused or
// not): else the folder's name may stand empty for an instant, with what stood there
// moved aside.
bool foldersSwapInOneStep(bool refuseSwaps);

enum class ChildEnd { finished, killed, failed };

// Runs the test named `filter` of this program in a child process in `directory`, with
// the environment variable `name` set to `value`.
ChildEnd runChildTest(const std::string& filter, const std::filesystem::path& directory,
                      const std::string& name, const std::string& value);

}  // namespace extract_test
