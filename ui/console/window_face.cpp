#include "ui/console/window_face.h"

#include <dlfcn.h>

#include <cstring>
#include <string_view>

namespace console_ui {

bool windowWanted(const FaceRequest& request) {
    switch (request.choice) {
        case FaceChoice::Window:
            return true;
        case FaceChoice::Console:
            return false;
        case FaceChoice::Auto:
            break;
    }
    return request.displayPresent && !request.onTerminal && !request.batchAsked;
}

FaceChoice parseFaceChoice(const char* value, std::string& problem) {
    if (value == nullptr || *value == '\0') return FaceChoice::Auto;
    const std::string_view text(value);
    if (text == "auto") return FaceChoice::Auto;
    if (text == "window") return FaceChoice::Window;
    if (text == "console") return FaceChoice::Console;
    problem = "QUARN_UI_FACE=" + std::string(text) + " is not auto, window or console";
    return FaceChoice::Auto;
}

namespace {

// The folder this library was loaded from, with its final '/'; empty when unknown.
std::string ownFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&openWindowFace), &info) == 0 || !info.dli_fname)
        return {};
    const std::string path(info.dli_fname);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

launcherUIInterface* openWindowFace(std::string& problem) {
    // Only beside this library: an installation never picks up a stray copy elsewhere.
    const std::string folder = ownFolder();
    if (folder.empty()) {
        problem = "the folder of libUI.so is not known";
        return nullptr;
    }
    const std::string path = folder + kWindowLibrary;
    // The handle stays open for the life of the process: the UI object's code lives there.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        problem = why ? why : ("cannot load " + path);
        return nullptr;
    }
    auto factory = reinterpret_cast<WindowFactory>(::dlsym(library, kWindowFactory));
    if (factory == nullptr) {
        problem = path + " has no " + kWindowFactory;
        return nullptr;
    }
    launcherUIInterface* ui = factory();
    if (ui == nullptr) problem = "no display could be opened";
    return ui;
}

}  // namespace console_ui
