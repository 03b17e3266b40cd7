// Small pieces the launcher's window and its question are both built from.
//
// Threads: the window's thread, like the windows themselves.
#pragma once

#include <windows.h>

#include <string>

namespace window_ui::parts {

// Logical pixels at 96 DPI.
inline constexpr int kMargin = 16;
inline constexpr int kGap = 8;
inline constexpr int kButtonWidth = 88;

// The activation context of our manifest (common controls 6) for as long as it lives:
// the controls made meanwhile are the version 6 ones.
class ActivatedContext {
public:
    explicit ActivatedContext(HANDLE context);
    ~ActivatedContext();
    ActivatedContext(const ActivatedContext&) = delete;
    ActivatedContext& operator=(const ActivatedContext&) = delete;

private:
    ULONG_PTR cookie_ = 0;
    bool active_ = false;
};

// This library's module, and an activation context made from its manifest (resource 2);
// INVALID_HANDLE_VALUE when there is none.
HINSTANCE ownModule();
HANDLE commonControlsContext(HINSTANCE module);

// Registers a class of ours; one already registered (by an earlier window) counts.
bool registerClass(HINSTANCE module, const wchar_t* name, WNDPROC procedure);

HWND child(HWND parent, int id, const wchar_t* windowClass, DWORD style, const wchar_t* text,
           DWORD exStyle = 0);
std::wstring windowText(HWND window);

// Measures in pixels with `font` on `window`'s screen.
int lineHeight(HWND window, HFONT font);
int textWidth(HWND window, HFONT font, const std::wstring& text);
int wrappedHeight(HWND window, HFONT font, const std::wstring& text, int width);

// A push button's height for text of `lineHeight` at `dpi`.
int buttonHeight(int lineHeight, UINT dpi);

}  // namespace window_ui::parts
