// The modal Yes/No question over the launcher's window (message 0): "No" is the default
// for Enter, and Esc or the close box answer No too.
//
// Threads: the owner's thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace window_ui {

struct QuestionLook {
    HINSTANCE module = nullptr;
    HANDLE activation = INVALID_HANDLE_VALUE;  // common controls 6
    HFONT font = nullptr;
    UINT dpi = 96;
};

class QuestionWindow {
public:
    static bool registerClass(HINSTANCE module);
    static void unregisterClass(HINSTANCE module);

    // Shows the question over `owner` and disables the owner until it is answered;
    // `answered` gets true for Yes. Nothing (and no answer) when it cannot be shown.
    static std::unique_ptr<QuestionWindow> ask(HWND owner, const QuestionLook& look,
                                               const std::wstring& title, const std::wstring& text,
                                               std::function<void(bool)> answered);
    // Closes the question unanswered.
    ~QuestionWindow();
    QuestionWindow(const QuestionWindow&) = delete;
    QuestionWindow& operator=(const QuestionWindow&) = delete;

    HWND handle() const { return window_; }
    bool open() const { return window_ != nullptr; }
    // The owner's DPI or font changed (the old font is gone).
    void restyle(const QuestionLook& look);
    // Closes the question with this answer, once.
    void finish(bool yes);

private:
    QuestionWindow(HWND owner, const QuestionLook& look, std::function<void(bool)> answered);
    void layout();
    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND owner_;
    QuestionLook look_;
    std::function<void(bool)> answered_;
    HWND window_ = nullptr;
};

}  // namespace window_ui
