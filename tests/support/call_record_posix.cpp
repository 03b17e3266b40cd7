#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "tests/support/call_record.h"

namespace call_record {

namespace {

struct State {
    std::mutex mutex;
    bool recording = false;
    std::vector<Call> calls;
    std::string failTargetEnd;
    int failCountdown = 0;
    int failError = 0;
    std::function<void(const Call&)> hook;
};

State& state() {
    static State* shared = new State;  // never destroyed: hooks may run during exit
    return *shared;
}

std::string linkTarget(const std::string& link) {
    char buffer[4096];
    const ssize_t size = ::readlink(link.c_str(), buffer, sizeof buffer);
    return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
}

std::string pathOf(int fd) {
    if (fd == AT_FDCWD) return linkTarget("/proc/self/cwd");
    return linkTarget("/proc/self/fd/" + std::to_string(fd));
}

std::string pathAt(int directory, const char* name) {
    if (!name) return {};
    if (name[0] == '/') return name;
    return pathOf(directory) + "/" + name;
}

void append(State& s, Call call) {
    if (const char* file = std::getenv("QUARN_CALL_RECORD")) {
        if (FILE* out = std::fopen(file, "a")) {
            std::fprintf(out, "%s\t%s\t%s\n", call.function.c_str(), call.path.c_str(),
                         call.target.c_str());
            std::fclose(out);
        }
    }
    s.calls.push_back(std::move(call));
}

}  // namespace

void start() {
    State& s = state();
    const int reason = errno;
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.failCountdown = 0;
    s.hook = nullptr;
    s.recording = true;
    errno = reason;
}

std::vector<Call> stop() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.recording = false;
    s.failCountdown = 0;
    s.hook = nullptr;
    return std::move(s.calls);
}

void failRename(const std::string& targetEnd, int nth, int error) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.failTargetEnd = targetEnd;
    s.failCountdown = nth;
    s.failError = error;
}

void beforeRename(std::function<void(const Call&)> hook) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.hook = std::move(hook);
}

void noteSync(const char* function, int fd) {
    State& s = state();
    const int reason = errno;
    {
        std::lock_guard lock(s.mutex);
        if (s.recording) append(s, {function, pathOf(fd), {}});
    }
    errno = reason;
}

int noteRename(const char* function, int fromDirectory, const char* from, int toDirectory,
               const char* to) {
    State& s = state();
    const int reason = errno;
    int failure = 0;
    std::function<void(const Call&)> hook;
    {
        std::lock_guard lock(s.mutex);
        hook = s.hook;
    }
    if (hook) hook(Call{function, pathAt(fromDirectory, from), pathAt(toDirectory, to)});
    {
        std::lock_guard lock(s.mutex);
        if (s.recording) {
            Call call{function, pathAt(fromDirectory, from), pathAt(toDirectory, to)};
            if (s.failCountdown > 0 && call.target.ends_with(s.failTargetEnd) &&
                --s.failCountdown == 0) {
                failure = s.failError;
                call.function += " (failed)";
            }
            append(s, std::move(call));
        }
    }
    errno = reason;
    return failure;
}

std::size_t find(const std::vector<Call>& calls, const std::string& function,
                 const std::string& path, const std::string& target, std::size_t from) {
    for (std::size_t at = from; at < calls.size(); ++at) {
        const Call& call = calls[at];
        if (call.function == function && call.path == path &&
            (target.empty() || call.target == target))
            return at;
    }
    return calls.size();
}

std::string shown(const std::vector<Call>& calls) {
    std::string text;
    for (const Call& call : calls) {
        text += call.function + " " + call.path;
        if (!call.target.empty()) text += " -> " + call.target;
        text += "\n";
    }
    return text;
}

}  // namespace call_record
