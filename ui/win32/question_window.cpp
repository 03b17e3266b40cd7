/*
 * Shows a Yes/No question as a popup that disables its owner, which makes it modal without a
 * message loop of its own. ask() creates the window and returns at once; the answer comes later
 * through the callback. Every way of closing it meets in finish(), which enables the owner,
 * destroys the window and then calls back. window_ is set while the question is open and null
 * otherwise, and both windowProc and finish() go by it.
 */
#include "ui/win32/question_window.h"

#include <algorithm>
#include <utility>

#include "ui/win32/dpi.h"
#include "ui/win32/window_controls.h"
#include "ui/win32/window_parts.h"

namespace window_ui {

using namespace parts;
using controls::kQuestionClass;
using controls::kQuestionText;

namespace {

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr int kWidth = 400;  // logical pixels

}  // namespace

bool QuestionWindow::registerClass(HINSTANCE module) {
    return parts::registerClass(module, kQuestionClass, &QuestionWindow::windowProc);
}

void QuestionWindow::unregisterClass(HINSTANCE module) {
    ::UnregisterClassW(kQuestionClass, module);
}

QuestionWindow::QuestionWindow(HWND owner, const QuestionLook& look,
                               std::function<void(bool)> answered)
    : owner_(owner), look_(look), answered_(std::move(answered)) {}

std::unique_ptr<QuestionWindow> QuestionWindow::ask(HWND owner, const QuestionLook& look,
                                                    const std::wstring& title,
                                                    const std::wstring& text,
                                                    std::function<void(bool)> answered) {
    std::unique_ptr<QuestionWindow> question(new QuestionWindow(owner, look, std::move(answered)));
    ActivatedContext active(look.activation);
    HWND window =
        ::CreateWindowExW(kExStyle, kQuestionClass, title.c_str(), kStyle, CW_USEDEFAULT,
                          CW_USEDEFAULT, 100, 100, owner, nullptr, look.module, question.get());
    // The callback is dropped unanswered with the object here, so a caller that gets null has to
    // answer for itself.
    if (!window) return nullptr;
    question->window_ = window;
    child(window, kQuestionText, L"STATIC", SS_LEFT | SS_NOPREFIX, text.c_str());
    child(window, IDYES, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, L"Yes");
    // Ending another program is not undone: Enter and Esc both keep it.
    child(window, IDNO, L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, L"No");
    // Sets fonts, size and position before the window is shown, so it does not appear small and
    // then jump.
    question->restyle(look);
    ::EnableWindow(owner, FALSE);
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::SetForegroundWindow(window);
    ::SetFocus(::GetDlgItem(window, IDNO));
    return question;
}

QuestionWindow::~QuestionWindow() {
    // Destroying the object closes the window silently; a caller that wants its No has to call
    // finish(false) first.
    answered_ = nullptr;
    finish(false);
}

void QuestionWindow::restyle(const QuestionLook& look) {
    look_ = look;
    for (int id : {kQuestionText, IDYES, IDNO})
        ::SendMessageW(::GetDlgItem(window_, id), WM_SETFONT, reinterpret_cast<WPARAM>(look.font),
                       TRUE);
    layout();
}

void QuestionWindow::layout() {
    const auto px = [this](int logical) { return scaled(logical, look_.dpi); };
    HWND label = ::GetDlgItem(window_, kQuestionText);
    const int width = px(kWidth) - 2 * px(kMargin);
    // The height follows the wrapped text, so a longer question makes a taller window and moves
    // the buttons down.
    const int textHeight = wrappedHeight(window_, look_.font, windowText(label), width);
    int y = px(kMargin);
    ::MoveWindow(label, px(kMargin), y, width, textHeight, TRUE);
    y += textHeight + px(kMargin);
    const int height = buttonHeight(lineHeight(window_, look_.font), look_.dpi);
    int x = px(kWidth) - px(kMargin);
    // From the right edge inwards: No ends up at the right, Yes to its left.
    for (int id : {IDNO, IDYES}) {
        x -= px(kButtonWidth);
        ::MoveWindow(::GetDlgItem(window_, id), x, y, px(kButtonWidth), height, TRUE);
        x -= px(kGap);
    }
    y += height + px(kMargin);
    // Over the middle of the launcher's window.
    const SIZE outer = outerSize(px(kWidth), y, kStyle, kExStyle, look_.dpi);
    RECT owner{};
    ::GetWindowRect(owner_, &owner);
    // Half the difference in width goes on each side: an owner from 100 to 700 and a question 420
    // wide give 100 + (600 - 420) / 2 = 190.
    const int left = owner.left + (owner.right - owner.left - outer.cx) / 2;
    const int top = owner.top + (owner.bottom - owner.top - outer.cy) / 2;
    ::SetWindowPos(window_, nullptr, std::max(0, left), std::max(0, top), outer.cx, outer.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void QuestionWindow::finish(bool yes) {
    if (!window_) return;
    // Cleared before anything else, so a second finish(), even one caused by the calls below,
    // returns at the top.
    HWND window = std::exchange(window_, nullptr);
    // The owner first, so that it, not some other program, becomes active again.
    ::EnableWindow(owner_, TRUE);
    ::DestroyWindow(window);
    // Has to stay the last step: the callback may open another question, which frees this object,
    // and nothing after it touches a member.
    if (auto answered = std::exchange(answered_, nullptr)) answered(yes);
}

LRESULT CALLBACK QuestionWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    if (message == WM_NCCREATE) {
        ::SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<QuestionWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // During creation window_ is not set yet, and during destruction it is null again; those
    // messages get the default handling with the real handle, which onMessage() could not supply.
    if (!self || self->window_ != window) return ::DefWindowProcW(window, message, wParam, lParam);
    return self->onMessage(message, wParam, lParam);
}

LRESULT QuestionWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDYES) finish(true);
            // IsDialogMessageW sends IDCANCEL for Esc, although no button has that id.
            if (LOWORD(wParam) == IDNO || LOWORD(wParam) == IDCANCEL) finish(false);
            return 0;
        case DM_GETDEFID:
            return MAKELRESULT(IDNO, DC_HASDEFID);
        case WM_CLOSE:
            finish(false);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace window_ui
