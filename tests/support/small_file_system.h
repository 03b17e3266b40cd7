// A small file system of its own on a directory of a test, to show what a full disk does.
#pragma once

#include <filesystem>

// Mounts a tmpfs with the mount option `size` ("size=64k") on the existing directory
// `at`, in a mount namespace of this process, so it vanishes with the process whatever
// happens to the test. False where that cannot be done (no mount namespace for this
// process, a process with several threads, Windows): the caller skips.
bool mountSmallFileSystem(const std::filesystem::path& at, const char* size);

// Undoes mountSmallFileSystem at `at`.
void unmountSmallFileSystem(const std::filesystem::path& at);
