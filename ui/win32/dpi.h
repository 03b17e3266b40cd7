// Sizes that follow each monitor's scale. The process asks to be told the DPI of every
// monitor (per-monitor aware) where the system knows how; an older system scales the
// window as a bitmap instead, and every call here answers for 96 DPI.
#pragma once

#include <windows.h>

namespace window_ui {

// Before the first window: per-monitor (v2, else v1), else system-wide awareness. A
// launcher whose own manifest already chose stays as it chose.
void becomeDpiAware();

// The DPI the window is shown at, 96 where the system cannot tell.
UINT dpiOf(HWND window);

// `logical` pixels at 96 DPI in pixels at `dpi`.
inline int scaled(int logical, UINT dpi) {
    return MulDiv(logical, static_cast<int>(dpi), 96);
}

// The system's message font at `dpi`.
LOGFONTW messageFont(UINT dpi);

// The outer size of a window whose client area is `width` x `height` pixels at `dpi`.
SIZE outerSize(int width, int height, DWORD style, DWORD exStyle, UINT dpi);

// WM_DPICHANGED, which older headers may not name.
inline constexpr UINT kDpiChangedMessage = 0x02E0;

}  // namespace window_ui
