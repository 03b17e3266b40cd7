// A UI library as another vendor might build it, whose getObj lets an exception out.
// Built here as every DLL of this build is, with a C++ run-time of its own linked in:
// its exception cannot unwind into the program that called it, and ends in its own
// std::terminate and the shared C run-time's abort(). With FOREIGN_UI_FAULT=raise it
// raises what a library of another compiler throws instead: the structured exception
// 0xE06D7363 that carries such a compiler's C++ exceptions, seen by nothing in the
// launcher but the process's unhandled-exception filter.
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace {

constexpr DWORD kForeignCppException = 0xE06D7363;
constexpr ULONG_PTR kForeignThrowMagic = 0x19930520;

}  // namespace

extern "C" __declspec(dllexport) void* getObj() {
    const char* fault = std::getenv("FOREIGN_UI_FAULT");
    if (fault != nullptr && std::string_view(fault) == "raise") {
        const ULONG_PTR arguments[] = {kForeignThrowMagic, 0, 0};
        RaiseException(kForeignCppException, EXCEPTION_NONCONTINUABLE, 3, arguments);
    }
    throw std::runtime_error("the UI could not be made");
}
