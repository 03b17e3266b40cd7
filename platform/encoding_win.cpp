#include <windows.h>

#include "platform/encoding.h"

namespace platform {

namespace {

// The narrow form is the ANSI code page of the process, as for every -A function and
// the C run-time's file names. The tree's programs carry a manifest that makes it UTF-8;
// a program without one (or a system older than the setting) has the system's own.
bool ansiIsUtf8() {
    static const bool utf8 = GetACP() == CP_UTF8;
    return utf8;
}

// Wide to narrow; `out` null only measures. UTF-8 takes neither best-fit mapping nor a
// default character (the call refuses them), so invalid text is caught by
// WC_ERR_INVALID_CHARS there and by the default-character report elsewhere.
int toNarrow(std::wstring_view wide, char* out, int capacity) {
    const int units = static_cast<int>(wide.size());
    if (ansiIsUtf8()) {
        return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), units, out, capacity,
                                   nullptr, nullptr);
    }
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, out,
                                           capacity, nullptr, &lossy);
    return lossy ? 0 : length;
}

}  // namespace

// Text the code page cannot hold gives no result at all, never the replacement
// character: a path with "?" in it would name another file.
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
