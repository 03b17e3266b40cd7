// What the extraction tests need of the system they run on, beside the library: the
// build machine's zip and Python, which make the archives, and the file facts the
// tests check.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace extract_test {

// Runs a program of the build machine ("zip", "python3", or a full path) with its
// arguments in `directory`; true when it ended with exit code 0. The Windows build's
// tests run under Wine on the build machine, and Wine starts Unix programs a Windows
// program hands it (Windows itself has no zip or Python of ours to start).
bool runTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory);

// A path as the build machine's programs take it (under Wine: the Unix path of a
// Windows path).
std::string toolPath(const std::filesystem::path& path);

// Whether the file at path may not be written: no write permission for its owner on
// POSIX, the read-only attribute on Windows.
bool isReadOnly(const std::filesystem::path& path);

// Whether this system takes two names that differ in letter case for one file.
bool namesIgnoreCase();

// Makes every file below root writable again, so that the sandbox can remove it.
void allowWritingBelow(const std::filesystem::path& root);

}  // namespace extract_test
