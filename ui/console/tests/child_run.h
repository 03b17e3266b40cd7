// Runs a helper program of the tests the way a user's shell would: in a given folder,
// with some variables added to the environment, standard output through a pipe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace console_ui::test {

struct ChildRun {
    std::string output;  // standard output; standard error is dropped
    int exitCode = -1;   // the low 8 bits, as a POSIX shell shows them (-1: no exit)
};

// `name` is a program beside the test executable ("ui_host", ".exe" added on Windows).
// `environment` holds NAME=value entries set for the child; QUARN_UI_MODE is removed.
ChildRun runBesideTest(const std::string& name, const std::vector<std::string>& arguments,
                       const std::filesystem::path& directory,
                       const std::vector<std::string>& environment);

}  // namespace console_ui::test
