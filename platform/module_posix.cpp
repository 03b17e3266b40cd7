#include <dlfcn.h>
#include <unistd.h>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/module.h"

namespace platform {

std::string_view Module::packageFolder() {
    return "launcher/";
}

std::string Module::fileNameFor(std::wstring_view name) {
    std::string narrow = narrowFromWide(name);
    constexpr std::string_view kSuffix = ".dll";
    if (narrow.size() > kSuffix.size()) {
        const auto stem = narrow.size() - kSuffix.size();
        std::string suffix = narrow.substr(stem);
        for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (suffix == kSuffix) return "lib" + narrow.substr(0, stem) + ".so";
    }
    return narrow;
}

namespace {

thread_local std::string loadError;

// The reason of the dlopen that just failed; dlerror() is cleared by reading it.
void noteLoadError() {
    const char* reason = ::dlerror();
    loadError = reason ? reason : "unknown reason";
}

}  // namespace

std::string Module::lastLoadError() {
    return loadError;
}

Module Module::load(std::wstring_view name) {
    const std::string file = fileNameFor(name);
    loadError.clear();
    if (file.empty() || file.find('/') != std::string::npos) {
        loadError = "not a module name";
        return Module(nullptr);
    }
    // Without its own directory the launcher does not guess one ("/" + file would be it).
    const std::string directory = narrowFromWide(executableDirectory());
    std::string besideError;
    if (!directory.empty()) {
        const std::string besideExecutable = directory + "/" + file;
        if (void* handle = ::dlopen(besideExecutable.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            return Module(handle);
        }
        noteLoadError();
        // A library beside the executable that is there but does not load says more
        // than the search path that follows.
        if (::access(besideExecutable.c_str(), F_OK) == 0) besideError = loadError;
    }
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        noteLoadError();
        if (!besideError.empty()) loadError = besideError;
    }
    return Module(handle);
}

void* Module::symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace platform
