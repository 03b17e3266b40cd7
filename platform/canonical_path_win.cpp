#include <windows.h>

#include <vector>

#include "platform/canonical_path.h"

namespace platform {
namespace {

// Runs a Win32 path query that reports the size it needs when the buffer is too small.
template <typename Query>
std::wstring queried(Query query) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = query(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return {buffer.data(), length};
        buffer.resize(length + 1);
    }
    return {};
}

}  // namespace

std::string canonicalPathBytes(const std::wstring& directory) {
    std::wstring full = queried([&](wchar_t* out, DWORD size) {
        return GetFullPathNameW(directory.c_str(), size, out, nullptr);
    });
    if (full.empty()) return {};
    // Short (8.3) names become the long ones; a folder that cannot be asked keeps its form.
    const std::wstring longer = queried(
        [&](wchar_t* out, DWORD size) { return GetLongPathNameW(full.c_str(), out, size); });
    if (!longer.empty()) full = longer;
    for (wchar_t& c : full) {
        if (c == L'/') c = L'\\';
    }
    // "C:\" keeps its separator; "C:\Games\" loses it.
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    // The file system compares names in upper case.
    CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    std::string bytes;
    for (wchar_t c : full) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

}  // namespace platform
