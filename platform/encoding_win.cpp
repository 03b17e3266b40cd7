#include <windows.h>

#include "platform/encoding.h"

namespace platform {

namespace {

// The narrow form is UTF-8 whatever code page the process has: a Windows without the
// manifest's code page setting (before 10 1903) keeps the system's own, which holds
// only some of the letters a player's folder may have, and libtorrent reads every
// narrow path as UTF-8 anyway. Invalid text (a lone surrogate) is refused by the call.
int toNarrow(std::wstring_view wide, char* out, int capacity) {
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                               static_cast<int>(wide.size()), out, capacity, nullptr, nullptr);
}

}  // namespace

// Text that is no valid UTF-16 gives no result at all, never the replacement character:
// a path with "?" in it would name another file.
bool appendNarrow(std::wstring_view wide, std::string& out) {
    if (wide.empty()) return true;
    const int length = toNarrow(wide, nullptr, 0);
    if (length <= 0) return false;
    const std::size_t before = out.size();
    out.resize(before + static_cast<std::size_t>(length));
    if (toNarrow(wide, out.data() + before, length) != length) {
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

unsigned systemAnsiCodePage() {
    // By the system locale's name: not every implementation knows the name
    // LOCALE_NAME_SYSTEM_DEFAULT stands for.
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
    DWORD codePage = 0;
    constexpr LCTYPE kNumber = LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER;
    constexpr int kUnits = static_cast<int>(sizeof codePage / sizeof(wchar_t));
    const bool known =
        GetSystemDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) != 0 &&
        GetLocaleInfoEx(locale, kNumber, reinterpret_cast<LPWSTR>(&codePage), kUnits) != 0;
    if (!known) return GetACP();
    // A locale of Unicode only has no ANSI code page (0): its text is UTF-8.
    return codePage != 0 ? codePage : kUtf8CodePage;
}

std::wstring wideFromCodePage(std::string_view text, unsigned codePage) {
    if (text.empty()) return {};
    const int bytes = static_cast<int>(text.size());
    const int length =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), bytes, nullptr, 0);
    if (length <= 0) return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), bytes, out.data(),
                            length) != length) {
        return {};
    }
    return out;
}

std::wstring wideFromNarrow(std::string_view narrow) {
    return wideFromCodePage(narrow, CP_UTF8);
}

bool processCodePageIsUtf8() {
    return GetACP() == CP_UTF8;
}

std::wstring wideFromAnsi(std::string_view ansi) {
    return wideFromCodePage(ansi, CP_ACP);
}

std::optional<std::string> ansiFromNarrow(std::string_view narrow) {
    if (processCodePageIsUtf8()) return std::string(narrow);
    if (narrow.empty()) return std::string();
    const std::wstring wide = wideFromNarrow(narrow);
    if (wide.empty()) return std::nullopt;
    const int units = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units,
                                           nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) return std::nullopt;
    std::string out(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, out.data(), length,
                            nullptr, &lossy) != length ||
        lossy) {
        return std::nullopt;
    }
    return out;
}

}  // namespace platform
