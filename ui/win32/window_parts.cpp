#include "ui/win32/window_parts.h"

#include <algorithm>

#include "ui/win32/dpi.h"

namespace window_ui::parts {

ActivatedContext::ActivatedContext(HANDLE context) {
    if (context != INVALID_HANDLE_VALUE && ::ActivateActCtx(context, &cookie_)) active_ = true;
}

ActivatedContext::~ActivatedContext() {
    if (active_) ::DeactivateActCtx(0, cookie_);
}

HINSTANCE ownModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

HANDLE commonControlsContext(HINSTANCE module) {
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    ACTCTXW context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.hModule = module;
    context.lpResourceName = MAKEINTRESOURCEW(2);
    context.lpSource = path.c_str();
    return ::CreateActCtxW(&context);
}

bool registerClass(HINSTANCE module, const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = module;
    windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    // The launcher's own icon, when its program carries one.
    windowClass.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    windowClass.lpszClassName = name;
    return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND child(HWND parent, int id, const wchar_t* windowClass, DWORD style, const wchar_t* text,
           DWORD exStyle) {
    return ::CreateWindowExW(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                             parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                             nullptr);
}

std::wstring windowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

namespace {

// Runs `measure` on a device context of `window`'s screen with `font` selected.
template <typename Measure>
auto withFont(HWND window, HFONT font, Measure measure) {
    HDC dc = ::GetDC(window);
    HGDIOBJ old = ::SelectObject(dc, font);
    const auto result = measure(dc);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return result;
}

}  // namespace

int lineHeight(HWND window, HFONT font) {
    return withFont(window, font, [](HDC dc) {
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(dc, &metrics);
        return static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading);
    });
}

int textWidth(HWND window, HFONT font, const std::wstring& text) {
    return withFont(window, font, [&](HDC dc) {
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
    });
}

int wrappedHeight(HWND window, HFONT font, const std::wstring& text, int width) {
    return withFont(window, font, [&](HDC dc) {
        RECT measure{0, 0, width, 0};
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure,
                    DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
        return static_cast<int>(measure.bottom);
    });
}

int buttonHeight(int lineHeight, UINT dpi) {
    return std::max(scaled(28, dpi), lineHeight + scaled(12, dpi));
}

}  // namespace window_ui::parts
