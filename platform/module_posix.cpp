#include <dlfcn.h>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/module.h"

namespace platform {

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

Module Module::load(std::wstring_view name) {
    const std::string file = fileNameFor(name);
    if (file.empty() || file.find('/') != std::string::npos) return Module(nullptr);
    // Without its own directory the launcher does not guess one ("/" + file would be it).
    const std::string directory = narrowFromWide(executableDirectory());
    if (!directory.empty()) {
        const std::string besideExecutable = directory + "/" + file;
        if (void* handle = ::dlopen(besideExecutable.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            return Module(handle);
        }
    }
    return Module(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* Module::symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace platform
