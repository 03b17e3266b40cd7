#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "ui/console/window_face.h"

namespace console_ui {

const char kWindowLibrary[] = "libUIWindow.so";

namespace {

std::atomic<WindowControlsFunction> connector{nullptr};

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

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

FaceRequest probeFace(FaceChoice choice, bool batchAsked) {
    FaceRequest request;
    request.choice = choice;
    request.displayPresent = named("DISPLAY") || named("WAYLAND_DISPLAY");
    request.onTerminal = ::isatty(STDIN_FILENO) == 1;
    request.batchAsked = batchAsked;
    return request;
}

ConsoleOpened openConsoleIfNone() {
    return ConsoleOpened::No;  // a process without a terminal has nowhere to show one
}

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
    if (ui == nullptr) {
        problem = "no display could be opened";
        return nullptr;
    }
    connector.store(
        reinterpret_cast<WindowControlsFunction>(::dlsym(library, kWindowControlsExport)));
    return ui;
}

WindowControlsFunction windowControlsConnector() {
    return connector.load();
}

}  // namespace console_ui
