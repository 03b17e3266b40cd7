#include "ui/win32/launcher_window.h"

#include <commctrl.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "ui/console/launcher_controls.h"
#include "ui/console/progress_text.h"
#include "ui/console/text.h"
#include "ui/win32/dpi.h"
#include "ui/win32/utf16.h"
#include "ui/win32/window_controls.h"
#include "ui/win32/window_parts.h"

namespace window_ui {

using namespace controls;
using namespace parts;

namespace {

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;
// Logical pixels at 96 DPI.
constexpr int kWidth = 600;
constexpr int kBarHeight = 18;
constexpr int kLogHeight = 200;
constexpr int kStripe = 4;  // the banner's left edge
constexpr int kLimitWidth = 110;
constexpr int kLimitListHeight = 160;  // the drop-down's list, open

// What the drop-down reads for a limit: its item for a listed one, else the figure.
std::wstring limitText(std::int64_t limit) {
    if (limit <= 0) return L"None";
    for (const std::int64_t choice : console_ui::kSpeedLimitChoices)
        if (choice == limit) return std::to_wstring(limit >> 20) + L" MiB/s";
    return toUtf16(console_ui::humanRate(limit));
}

// A colour `percent` of the way from `from` to `to`.
COLORREF blend(COLORREF from, COLORREF to, int percent) {
    const auto mix = [&](int a, int b) { return (a * (100 - percent) + b * percent) / 100; };
    return RGB(mix(GetRValue(from), GetRValue(to)), mix(GetGValue(from), GetGValue(to)),
               mix(GetBValue(from), GetBValue(to)));
}

constexpr COLORREF kErrorColour = RGB(0xC0, 0x1C, 0x28);

// A server's junk can make a failure's reason any length; the rows show its start (it
// is whole in the log) and are measured at every refresh.
std::string shortened(const std::string& text) {
    constexpr std::size_t kMostShown = 600;
    return console_ui::fitToWidth(text, kMostShown);
}

// The lines `text` takes when wrapped to `width` pixels.
int linesOf(HWND window, HFONT font, const std::wstring& text, int width) {
    if (text.empty()) return 1;
    const int line = lineHeight(window, font);
    return line > 0 ? (wrappedHeight(window, font, text, width) + line - 1) / line : 1;
}

}  // namespace

std::unique_ptr<LauncherWindow> LauncherWindow::create(const std::wstring& title,
                                                       WindowActions actions) {
    std::unique_ptr<LauncherWindow> window(new LauncherWindow(std::move(actions), ownModule()));
    if (!window->build(title)) return nullptr;
    return window;
}

LauncherWindow::LauncherWindow(WindowActions actions, HINSTANCE module)
    : actions_(std::move(actions)), module_(module) {}

bool LauncherWindow::build(const std::wstring& title) {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&classes);
    activation_ = commonControlsContext(module_);
    if (!registerClass(module_, kWindowClass, &LauncherWindow::windowProc) ||
        !QuestionWindow::registerClass(module_))
        return false;
    ActivatedContext active(activation_);
    window_ = ::CreateWindowExW(kWindowExStyle, kWindowClass, title.c_str(), kWindowStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, scaled(kWidth, 96), scaled(300, 96),
                                nullptr, nullptr, module_, this);
    if (!window_) return false;
    dpi_ = dpiOf(window_);

    constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;  // launcher text may hold '&'
    child(window_, kStatus, L"STATIC", kLabel, L"Starting");
    child(window_, kActivity, L"STATIC", kLabel, L"");
    child(window_, kBanner, L"EDIT", ES_MULTILINE | ES_READONLY | WS_TABSTOP, L"");
    ::ShowWindow(control(kBanner), SW_HIDE);
    child(window_, kItemText, L"STATIC", kLabel, L"This step: 0 %");
    child(window_, kItemBar, PROGRESS_CLASSW, 0, L"This step");
    child(window_, kTotalText, L"STATIC", kLabel, L"Whole update: 0 %");
    child(window_, kTotalBar, PROGRESS_CLASSW, 0, L"Whole update");
    for (int bar : {kItemBar, kTotalBar})
        ::SendMessageW(control(bar), PBM_SETRANGE32, 0, kBarRange);
    child(window_, kDetails, L"BUTTON", BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP, L"Details");
    child(window_, kCheckFiles, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED,
          L"Check files");
    child(window_, kPlay, L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_DISABLED, L"Play");
    child(window_, kQuit, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, L"Quit");
    child(window_, kPause, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, L"Pause");
    child(window_, kRetry, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, L"Try again");
    child(window_, kLimitLabel, L"STATIC", kLabel | SS_CENTERIMAGE, L"Speed limit:");
    child(window_, kLimit, L"COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
          L"None");
    for (const std::int64_t limit : console_ui::kSpeedLimitChoices)
        ::SendMessageW(control(kLimit), CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(limitText(limit).c_str()));
    for (int id : {kPause, kRetry, kLimitLabel, kLimit}) ::ShowWindow(control(id), SW_HIDE);
    child(window_, kLog, L"EDIT",
          ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, L"",
          WS_EX_CLIENTEDGE);
    ::ShowWindow(control(kLog), SW_HIDE);
    // A multi-line edit holds 32767 characters unless told otherwise: the log would
    // stop growing, silently, long before its 2000 lines.
    ::SendMessageW(control(kLog), EM_SETLIMITTEXT, 0, 0);
    makeFonts();
    layout();
    return true;
}

LauncherWindow::~LauncherWindow() {
    dismissQuestion();
    if (window_) ::DestroyWindow(window_);
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(statusFont_),
                           static_cast<HGDIOBJ>(logFont_), static_cast<HGDIOBJ>(bannerBrush_)})
        if (object) ::DeleteObject(object);
    if (activation_ != INVALID_HANDLE_VALUE) ::ReleaseActCtx(activation_);
    QuestionWindow::unregisterClass(module_);
    ::UnregisterClassW(kWindowClass, module_);
}

void LauncherWindow::makeFonts() {
    for (HFONT* font : {&font_, &statusFont_, &logFont_}) {
        if (*font) ::DeleteObject(*font);
    }
    LOGFONTW base = messageFont(dpi_);
    font_ = ::CreateFontIndirectW(&base);
    LOGFONTW status = base;
    status.lfHeight = MulDiv(base.lfHeight, 5, 4);
    status.lfWeight = FW_BOLD;
    statusFont_ = ::CreateFontIndirectW(&status);
    LOGFONTW log = base;
    log.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpynW(log.lfFaceName, L"Consolas", LF_FACESIZE);
    logFont_ = ::CreateFontIndirectW(&log);
    for (HWND item = ::GetWindow(window_, GW_CHILD); item; item = ::GetWindow(item, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(item);
        HFONT font = id == kStatus ? statusFont_ : id == kLog ? logFont_ : font_;
        ::SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
}

// Top to bottom at the window's DPI; the window's height follows what is shown.
void LauncherWindow::layout() {
    const auto px = [this](int logical) { return scaled(logical, dpi_); };
    const int line = lineHeight(window_, font_);
    const int width = px(kWidth) - 2 * px(kMargin);
    const int left = px(kMargin);
    int y = px(kMargin);
    const auto place = [&](int id, int x, int top, int w, int h) {
        ::MoveWindow(control(id), x, top, w, h, TRUE);
    };
    const int statusHeight = statusLines_ * lineHeight(window_, statusFont_);
    place(kStatus, left, y, width, statusHeight);
    y += statusHeight + px(kGap);
    // The activity and the banner share a row: a failure replaces the activity.
    const int rowHeight = detailLines_ * line + (error_ ? px(kGap) : 0);
    place(kActivity, left, y, width, rowHeight);
    place(kBanner, left + px(kStripe) + px(kGap), y + px(kGap) / 2, width - px(kStripe) - px(kGap),
          std::max(0, rowHeight - px(kGap)));
    y += rowHeight + px(kGap);
    for (const auto& [text, bar] : {std::pair{kItemText, kItemBar}, {kTotalText, kTotalBar}}) {
        place(text, left, y, width, line);
        y += line + px(2);
        place(bar, left, y, width, px(kBarHeight));
        y += px(kBarHeight) + px(kGap);
    }
    y += px(kGap);
    const int buttonHeight = parts::buttonHeight(line, dpi_);
    const auto buttonWidth = [&](int id) {
        return std::max(px(kButtonWidth),
                        textWidth(window_, font_, windowText(control(id))) + px(24));
    };
    if (controlsRow_) {
        // The launcher's controls: pause and another try on the left, the limit on the right.
        int at = left;
        for (int id : {kPause, kRetry}) {
            if (!::IsWindowVisible(control(id))) continue;
            const int w = buttonWidth(id);
            place(id, at, y, w, buttonHeight);
            at += w + px(kGap);
        }
        const int comboX = left + width - px(kLimitWidth);
        place(kLimit, comboX, y + (buttonHeight - line - px(8)) / 2, px(kLimitWidth),
              px(kLimitListHeight));
        const int labelWidth = textWidth(window_, font_, L"Speed limit:") + px(4);
        place(kLimitLabel, comboX - px(kGap) - labelWidth, y, labelWidth, buttonHeight);
        y += buttonHeight + px(kGap);
    }
    place(kDetails, left, y, buttonWidth(kDetails), buttonHeight);
    int x = left + width;
    for (int id : {kQuit, kPlay, kCheckFiles}) {
        const int w = buttonWidth(id);
        x -= w;
        place(id, x, y, w, buttonHeight);
        x -= px(kGap);
    }
    y += buttonHeight;
    if (detailsShown_) {
        y += px(kGap);
        place(kLog, left, y, width, px(kLogHeight));
        y += px(kLogHeight);
    }
    y += px(kMargin);
    const SIZE outer = outerSize(px(kWidth), y, kWindowStyle, kWindowExStyle, dpi_);
    ::SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(window_, nullptr, TRUE);
}

void LauncherWindow::present() {
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::SetForegroundWindow(questionOpen() ? question_->handle() : window_);
}

void LauncherWindow::setText(int id, const std::wstring& text) {
    // Setting a text redraws the control; the same text often comes again.
    HWND item = control(id);
    if (windowText(item) != text) ::SetWindowTextW(item, text.c_str());
}

void LauncherWindow::show(const WindowView& view) {
    const bool error = view.statusIsError;
    const std::wstring status = toUtf16(shortened(view.status));
    const std::wstring activity = error ? std::wstring() : toUtf16(shortened(view.activity));
    const std::wstring banner =
        toUtf16(shortened(view.activity.empty() ? view.status : view.activity));
    setText(kStatus, status);
    setText(kActivity, activity);
    setText(kBanner, banner);
    // The rows take the lines their texts need (long failure reasons up to a few, the
    // banner scrolls past that), and the window's height follows.
    const int width = scaled(kWidth - 2 * kMargin, dpi_);
    const int statusLines = std::clamp(linesOf(window_, statusFont_, status, width), 1, 3);
    const int detailLines =
        error ? std::clamp(
                    linesOf(window_, font_, banner, width - scaled(kStripe + 2 * kGap + 8, dpi_)),
                    1, 4)
              : std::clamp(linesOf(window_, font_, activity, width), 1, 3);
    if (error != error_ || statusLines != statusLines_ || detailLines != detailLines_) {
        ::ShowWindow(control(kActivity), error ? SW_HIDE : SW_SHOWNA);
        ::ShowWindow(control(kBanner), error ? SW_SHOWNA : SW_HIDE);
        error_ = error;
        statusLines_ = statusLines;
        detailLines_ = detailLines;
        layout();  // the banner's field is painted there
    }
    for (const auto& [bar, text, fraction] :
         {std::tuple{kItemBar, kItemText, view.itemFraction},
          std::tuple{kTotalBar, kTotalText, view.totalFraction}}) {
        // Floored, as the percentages are: a full bar means done.
        const int position = static_cast<int>(fraction * kBarRange);
        if (::SendMessageW(control(bar), PBM_GETPOS, 0, 0) != position)
            ::SendMessageW(control(bar), PBM_SETPOS, static_cast<WPARAM>(position), 0);
        setText(text, toUtf16(bar == kItemBar ? view.itemText : view.totalText));
    }
    for (int id : {kCheckFiles, kPlay}) {
        if ((::IsWindowEnabled(control(id)) != FALSE) != view.actionsEnabled)
            ::EnableWindow(control(id), view.actionsEnabled);
    }
    showControls(view);
    if (!view.newLogLines.empty()) appendLog(view.newLogLines);
}

void LauncherWindow::showControls(const WindowView& view) {
    setText(kPause, view.paused ? L"Resume" : L"Pause");
    if (view.showPause != pauseShown_ || view.showRetry != retryShown_ ||
        view.showLimit != limitShown_) {
        // The focus leaves a control that goes, for the next one that stays.
        HWND focus = ::GetFocus();
        pauseShown_ = view.showPause;
        retryShown_ = view.showRetry;
        limitShown_ = view.showLimit;
        ::ShowWindow(control(kPause), pauseShown_ ? SW_SHOWNA : SW_HIDE);
        ::ShowWindow(control(kRetry), retryShown_ ? SW_SHOWNA : SW_HIDE);
        for (int id : {kLimitLabel, kLimit})
            ::ShowWindow(control(id), limitShown_ ? SW_SHOWNA : SW_HIDE);
        if (focus && !::IsWindowVisible(focus)) ::SetFocus(control(kQuit));
        controlsRow_ = pauseShown_ || retryShown_ || limitShown_;
        layout();
    }
    showLimit(view.downloadLimit);
}

bool LauncherWindow::editingLimit() const {
    HWND focus = ::GetFocus();
    HWND combo = control(kLimit);
    return focus && (focus == combo || ::IsChild(combo, focus));
}

// The limit in force; the field shows it unless the player is typing one.
void LauncherWindow::showLimit(std::int64_t limit) {
    if (limit == limitInForce_) return;
    limitInForce_ = limit;
    if (!editingLimit()) writeLimit(limit);
}

void LauncherWindow::writeLimit(std::int64_t limit) {
    HWND combo = control(kLimit);
    LRESULT index = CB_ERR;
    for (std::size_t i = 0; i < std::size(console_ui::kSpeedLimitChoices); ++i)
        if (console_ui::kSpeedLimitChoices[i] == limit) index = static_cast<LRESULT>(i);
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    if (index == CB_ERR) ::SetWindowTextW(combo, limitText(limit).c_str());
}

// A figure the player typed, in MiB/s: set when it reads as one, else the field shows
// the limit in force again.
void LauncherWindow::applyTypedLimit() {
    const std::string typed = console_ui::toUtf8(windowText(control(kLimit)));
    const auto limit = console_ui::parseSpeedLimit(typed);
    if (limit && *limit != limitInForce_ && actions_.setSpeedLimit) {
        actions_.setSpeedLimit(*limit);
        return;
    }
    writeLimit(limitInForce_);
}

void LauncherWindow::appendLog(const std::vector<std::string>& lines) {
    HWND log = control(kLog);
    std::wstring text;
    for (const std::string& line : lines) {
        std::wstring wide = toUtf16(line) + L"\r\n";
        logLengths_.push_back(wide.size());
        text += wide;
    }
    // A player reading further up, or selecting, keeps the place: only a log scrolled
    // to its end follows new lines.
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_ALL;
    const bool atEnd = !::GetScrollInfo(log, SB_VERT, &scroll) ||
                       scroll.nPos + static_cast<int>(scroll.nPage) > scroll.nMax;
    const auto firstShown = ::SendMessageW(log, EM_GETFIRSTVISIBLELINE, 0, 0);
    DWORD selStart = 0, selEnd = 0;
    ::SendMessageW(log, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                   reinterpret_cast<LPARAM>(&selEnd));
    const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(log));
    ::SendMessageW(log, EM_SETSEL, end, static_cast<LPARAM>(end));
    ::SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    std::size_t cut = 0;
    LRESULT linesCut = 0;
    while (logLengths_.size() > kLogLinesShown) {
        cut += logLengths_.front();
        logLengths_.pop_front();
        ++linesCut;
    }
    if (cut > 0) {
        ::SendMessageW(log, EM_SETSEL, 0, static_cast<LPARAM>(cut));
        ::SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    }
    if (atEnd && selStart == selEnd) {
        const auto last = static_cast<WPARAM>(::GetWindowTextLengthW(log));
        ::SendMessageW(log, EM_SETSEL, last, static_cast<LPARAM>(last));
        ::SendMessageW(log, EM_SCROLLCARET, 0, 0);
        return;
    }
    // The selection moves with a cut; what was cut away is no longer selected.
    const auto kept = [cut](DWORD at) { return static_cast<DWORD>(at > cut ? at - cut : 0); };
    ::SendMessageW(log, EM_SETSEL, kept(selStart), static_cast<LPARAM>(kept(selEnd)));
    const auto nowShown = ::SendMessageW(log, EM_GETFIRSTVISIBLELINE, 0, 0);
    ::SendMessageW(log, EM_LINESCROLL, 0, std::max<LRESULT>(0, firstShown - linesCut) - nowShown);
}

// Details opens at the newest line, wherever the player left it before closing.
void LauncherWindow::showNewestLogLine() {
    HWND log = control(kLog);
    const auto last = static_cast<WPARAM>(::GetWindowTextLengthW(log));
    ::SendMessageW(log, EM_SETSEL, last, static_cast<LPARAM>(last));
    ::SendMessageW(log, EM_SCROLLCARET, 0, 0);
}

bool LauncherWindow::preTranslate(MSG& message) {
    if (message.message == WM_KEYDOWN && message.wParam == 'Q' && !questionOpen() &&
        (::GetKeyState(VK_CONTROL) & 0x8000)) {
        if (actions_.quit) actions_.quit();
        return true;
    }
    // Enter in the limit's field sets the figure typed there (not "Play").
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && !questionOpen() &&
        editingLimit() && !::SendMessageW(control(kLimit), CB_GETDROPPEDSTATE, 0, 0)) {
        applyTypedLimit();
        return true;
    }
    if (questionOpen() && ::IsDialogMessageW(question_->handle(), &message)) return true;
    return window_ && ::IsDialogMessageW(window_, &message);
}

LRESULT CALLBACK LauncherWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<LauncherWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<LauncherWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
    return self->onMessage(message, wParam, lParam);
}

LRESULT LauncherWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const std::function<void()>* action = id == kCheckFiles ? &actions_.checkFiles
                                                  : id == kPlay     ? &actions_.play
                                                  : id == kQuit     ? &actions_.quit
                                                                    : nullptr;
            if (action && *action) (*action)();
            const bool clicked = HIWORD(wParam) == BN_CLICKED;
            if (clicked && id == kPause && actions_.pauseOrResume) actions_.pauseOrResume();
            if (clicked && id == kRetry && actions_.tryAgain) actions_.tryAgain();
            if (id == kLimit && HIWORD(wParam) == CBN_SELCHANGE) {
                const LRESULT index = ::SendMessageW(control(kLimit), CB_GETCURSEL, 0, 0);
                if (index >= 0 &&
                    static_cast<std::size_t>(index) < std::size(console_ui::kSpeedLimitChoices) &&
                    actions_.setSpeedLimit)
                    actions_.setSpeedLimit(console_ui::kSpeedLimitChoices[index]);
            }
            if (id == kLimit && HIWORD(wParam) == CBN_KILLFOCUS) applyTypedLimit();
            if (id == kDetails) {
                detailsShown_ = ::SendMessageW(control(kDetails), BM_GETCHECK, 0, 0) == BST_CHECKED;
                ::ShowWindow(control(kLog), detailsShown_ ? SW_SHOWNA : SW_HIDE);
                layout();
                if (detailsShown_) showNewestLogLine();
            }
            return 0;
        }
        case DM_GETDEFID:
            return MAKELRESULT(kPlay, DC_HASDEFID);
        case WM_CLOSE:  // the owner ends the loop and destroys the window
            if (actions_.quit) actions_.quit();
            return 0;
        case WM_SYSCOLORCHANGE:  // the banner's tint is made again from the new colours
            if (bannerBrush_) ::DeleteObject(std::exchange(bannerBrush_, nullptr));
            ::InvalidateRect(window_, nullptr, TRUE);
            break;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wParam && actions_.quit) actions_.quit();
            return 0;
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lParam) == control(kBanner)) {
                if (!bannerBrush_)
                    bannerBrush_ =
                        ::CreateSolidBrush(blend(::GetSysColor(COLOR_BTNFACE), kErrorColour, 20));
                auto* dc = reinterpret_cast<HDC>(wParam);
                ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
                ::SetBkColor(dc, blend(::GetSysColor(COLOR_BTNFACE), kErrorColour, 20));
                return reinterpret_cast<LRESULT>(bannerBrush_);
            }
            break;
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            HDC dc = ::BeginPaint(window_, &paint);
            if (error_) {
                // The banner: a tinted field with a stripe of the error colour on its left.
                RECT banner{};
                ::GetWindowRect(control(kBanner), &banner);
                ::MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&banner), 2);
                const int pad = scaled(kGap, dpi_) / 2;
                RECT field{banner.left - scaled(kGap, dpi_) - scaled(kStripe, dpi_),
                           banner.top - pad, banner.right, banner.bottom + pad};
                if (!bannerBrush_)
                    bannerBrush_ =
                        ::CreateSolidBrush(blend(::GetSysColor(COLOR_BTNFACE), kErrorColour, 20));
                ::FillRect(dc, &field, bannerBrush_);
                HBRUSH stripe = ::CreateSolidBrush(kErrorColour);
                RECT edge{field.left, field.top, field.left + scaled(kStripe, dpi_), field.bottom};
                ::FillRect(dc, &edge, stripe);
                ::DeleteObject(stripe);
            }
            ::EndPaint(window_, &paint);
            return 0;
        }
        case kDpiChangedMessage: {
            dpi_ = HIWORD(wParam);
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            makeFonts();
            layout();
            if (questionOpen()) question_->restyle(questionLook());  // it held the old font
            return 0;
        }
        default:
            if (actions_.other && actions_.other(message, wParam)) return 0;
            break;
    }
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

// --- the question ---------------------------------------------------------------------------

QuestionLook LauncherWindow::questionLook() const {
    return {module_, activation_, font_, dpi_};
}

void LauncherWindow::ask(const std::wstring& title, const std::wstring& text,
                         std::function<void(bool)> answered) {
    dismissQuestion();
    // Shared: the answer must come also when no question can be shown.
    auto once = std::make_shared<std::function<void(bool)>>(std::move(answered));
    question_ = QuestionWindow::ask(window_, questionLook(), title, text, [once](bool yes) {
        if (auto callback = std::exchange(*once, nullptr)) callback(yes);
    });
    // No question can be shown: the safe answer, at once.
    if (!question_) {
        if (auto callback = std::exchange(*once, nullptr)) callback(false);
    }
}

void LauncherWindow::dismissQuestion() {
    if (question_) std::exchange(question_, nullptr)->finish(false);
}

}  // namespace window_ui
