// Paths are UTF-16 here; the host's narrow text is in the process's ANSI code page.
#include <windows.h>

#include <string>

#include "tests/conformance/archive_paths.h"

namespace {

std::filesystem::path widen(const char* text, UINT codePage) {
    const int units = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (units <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, wide.data(), units);
    wide.resize(static_cast<std::size_t>(units - 1));
    return wide;
}

}  // namespace

std::filesystem::path pathFromAnsi(const char* text) {
    return widen(text, CP_ACP);
}

std::filesystem::path pathFromUtf8(const char* text) {
    return widen(text, CP_UTF8);
}
