#include <windows.h>

#include "platform/encoding.h"

namespace platform {

// The narrow form is the ANSI code page of the system, as for every -A function and the
// C run-time's file names. Text the code page cannot hold gives no result at all, never
// the replacement character: a path with "?" in it would name another file.
bool appendNarrow(std::wstring_view wide, std::string& out) {
    if (wide.empty()) return true;
    const int units = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units,
                                           nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) return false;
    const std::size_t before = out.size();
    out.resize(before + static_cast<std::size_t>(length));
    lossy = FALSE;
    const int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units,
                                            out.data() + before, length, nullptr, &lossy);
    if (written != length || lossy) {
        out.resize(before);
        return false;
    }
    return true;
}

std::string narrowFromWide(std::wstring_view wide) {
    std::string out;
    if (!appendNarrow(wide, out)) return {};
    return out;
}

std::wstring wideFromNarrow(std::string_view narrow) {
    if (narrow.empty()) return {};
    const int bytes = static_cast<int>(narrow.size());
    const int length =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), bytes, nullptr, 0);
    if (length <= 0) return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), bytes, out.data(),
                            length) != length) {
        return {};
    }
    return out;
}

}  // namespace platform
