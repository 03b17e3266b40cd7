// A stand-in game client for tests: records how it was started and ends.
//
//   RECORDING_CLIENT_LOG=path   file written (whole, in one rename) with the lines
//       argv0 <argv[0]>
//       arg <argv[i]>           one per argument, in order
//       cwd <working directory>
//       fds <n>                 open descriptors beyond standard input, output and error
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    int inherited = 0;  // counted first, before this program opens anything itself
    for (int fd = 3; fd < 1024; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) ++inherited;
    }
    const char* log = std::getenv("RECORDING_CLIENT_LOG");
    if (!log) return 2;
    char cwd[PATH_MAX] = "";
    if (!::getcwd(cwd, sizeof cwd)) return 3;

    const std::string temporary = std::string(log) + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out) return 4;
    std::fprintf(out, "argv0 %s\n", argv[0]);
    for (int i = 1; i < argc; ++i) std::fprintf(out, "arg %s\n", argv[i]);
    std::fprintf(out, "cwd %s\nfds %d\n", cwd, inherited);
    std::fclose(out);
    return std::rename(temporary.c_str(), log) == 0 ? 0 : 5;
}
