#include "ui/win32/dpi.h"

namespace window_ui {
namespace {

// Looked up at run time: Windows 7 has none of them, Windows 8.1 some.
template <typename Function>
Function user32(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

using SetContext = BOOL(WINAPI*)(HANDLE);
using DpiForWindow = UINT(WINAPI*)(HWND);
using MetricsForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// The awareness contexts' values are fixed by the system.
const auto kPerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
const auto kPerMonitor = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));

}  // namespace

void becomeDpiAware() {
    if (const auto set = user32<SetContext>("SetProcessDpiAwarenessContext")) {
        if (set(kPerMonitorV2) || set(kPerMonitor)) return;
        if (::GetLastError() == ERROR_ACCESS_DENIED) return;  // chosen already
    }
    ::SetProcessDPIAware();
}

UINT dpiOf(HWND window) {
    static const auto forWindow = user32<DpiForWindow>("GetDpiForWindow");
    const UINT dpi = forWindow && window ? forWindow(window) : 0;
    if (dpi != 0) return dpi;
    HDC screen = ::GetDC(nullptr);
    const int system = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return system > 0 ? static_cast<UINT>(system) : 96;
}

LOGFONTW messageFont(UINT dpi) {
    static const auto forDpi = user32<MetricsForDpi>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return metrics.lfMessageFont;
    // The system answers for its own DPI; the font is scaled from there.
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        LOGFONTW fallback{};
        fallback.lfHeight = -scaled(12, dpi);
        lstrcpynW(fallback.lfFaceName, L"Segoe UI", LF_FACESIZE);
        return fallback;
    }
    LOGFONTW font = metrics.lfMessageFont;
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(dpiOf(nullptr)));
    return font;
}

SIZE outerSize(int width, int height, DWORD style, DWORD exStyle, UINT dpi) {
    static const auto adjust = user32<AdjustForDpi>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, width, height};
    if (!adjust || !adjust(&rect, style, FALSE, exStyle, dpi))
        ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace window_ui
