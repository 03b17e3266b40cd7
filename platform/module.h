// Loading the launcher's outside libraries (the UI library, the archive library).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A loaded shared library. Modules are never unloaded: the launcher keeps them until
// the process ends, so a Module is a plain handle that can be copied freely.
class Module {
public:
    // Loads a library by its Windows-style name. "NAME.dll" is looked for as
    // "libNAME.so", first in the running executable's directory, then on the normal
    // library search path. Returns an empty Module when nothing loads.
    static Module load(std::wstring_view name);

    // Why the last load() on this thread found nothing, in the system's words.
    static std::string lastLoadError();

    // The file name the platform uses for a Windows-style module name.
    static std::string fileNameFor(std::wstring_view name);

    // Where the launcher's package puts the executable and these libraries, as a folder
    // of the installation: "launcher/" on Linux; empty on Windows, where they sit in the
    // installation's own folder.
    static std::string_view packageFolder();

    bool loaded() const { return handle_ != nullptr; }

    // Address of an exported symbol, or null when the module is empty or lacks it.
    void* symbol(const char* name) const;

    template <typename Function>
    Function function(const char* name) const {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    explicit Module(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace platform
