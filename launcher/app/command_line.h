// What the launcher was asked to do by its command line. The game's start argument runs
// it; --version and --help answer and end; anything else is refused with one line that
// says how to start it.
#pragma once

#include <string>

namespace app {

enum class StartRequest { Run, ShowVersion, ShowHelp, Refuse };

struct CommandLine {
    StartRequest request = StartRequest::Refuse;
    std::string text;  // the version or usage to print, or the refusal (one line)
};

CommandLine readCommandLine(int argc, char** argv);

}  // namespace app
