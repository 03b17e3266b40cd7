#include "ui/win32/window_ui.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "ui/console/ansi_text.h"
#include "ui/console/controls_face.h"
#include "ui/console/screen_model.h"
#include "ui/console/text.h"

namespace window_ui {

namespace {

using console_ui::Clock;
using console_ui::Progress;

constexpr wchar_t kQuestionTitle[] = L"Another launcher is running";
// Where a failure with no reported cause sends the player: the log in the Details pane.
constexpr char kFullLogHint[] = "open Details for the full log";
constexpr char kUnrepairedHint[] = "Details names the files and why; Check files tries them again.";
constexpr wchar_t kQuestionText[] =
    L"Another launcher is already running. End it and go on with this one? "
    L"No ends this launcher instead.";
// Speed, time left and a quiet server change with the clock alone.
constexpr UINT_PTR kTickTimer = 0x5154;

double fractionOf(Progress progress) {
    if (progress.total <= 0 || progress.done <= 0) return 0.0;
    if (progress.done >= progress.total) return 1.0;
    return static_cast<double>(progress.done) / static_cast<double>(progress.total);
}

std::string percentText(const char* what, Progress progress) {
    return what + std::to_string(console_ui::percentOf(progress)) + " %";
}

static_assert(WindowState::kLogLinesKept >= LauncherWindow::kLogLinesShown,
              "the window's log would miss lines of a burst");

}  // namespace

std::unique_ptr<WindowUi> WindowUi::create(console_ui::UiSettings settings,
                                           const std::wstring& title) {
    std::unique_ptr<WindowUi> ui(new WindowUi(std::move(settings)));
    ui->window_ = LauncherWindow::create(
        title,
        WindowActions{[ui = ui.get()] { ui->act(false); }, [ui = ui.get()] { ui->act(true); },
                      [ui = ui.get()] { ui->quit(); },
                      [ui = ui.get()](UINT message, WPARAM wParam) {
                          return ui->onWindowMessage(message, wParam);
                      },
                      [ui = ui.get()] { ui->pauseOrResume(); }, [ui = ui.get()] { ui->tryAgain(); },
                      [ui = ui.get()](std::int64_t limit) { ui->setSpeedLimit(limit); }});
    if (!ui->window_) return nullptr;
    ui->queue_.attach(ui->window_->handle());
    return ui;
}

WindowUi::WindowUi(console_ui::UiSettings settings)
    : settings_(std::move(settings)),
      windowThread_(std::this_thread::get_id()),
      state_(settings_.logFile),
      queue_([this] { refresh(); }, std::chrono::milliseconds(1000 / kRefreshesPerSecond)) {
    state_.model().setFullLogHint(kFullLogHint);
}

WindowUi::~WindowUi() {
    ending_.store(true);
    queue_.close();
    wakeWaiters();
    window_.reset();
}

void WindowUi::initialize(int, char**, const UICallbacks* callbacks) {
    callbacks_.store(callbacks);
    if (!settings_.problems.empty()) state_.note("UI settings: " + settings_.problems + ".");
    queue_.requestRefresh();
}

int WindowUi::run() {
    if (!ending_.load()) {
        ready_.store(true);
        window_->present();
        refresh();
        ::SetTimer(window_->handle(), kTickTimer, 1000, nullptr);
        pump(quitAsked_);
        ::KillTimer(window_->handle(), kTickTimer);
    }
    // From here on the launcher shuts down and may still call from its threads: they
    // change the state and wait for nothing.
    ending_.store(true);
    queue_.close();
    wakeWaiters();
    window_->dismissQuestion();
    window_.reset();
    return 0;
}

void WindowUi::pump(const std::atomic<bool>& done) {
    MSG message{};
    while (!done.load()) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // Someone asked the thread to quit: end as a closed window does, and leave
            // the request for an outer loop.
            quit();
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (got < 0) return;
        if (window_ && window_->preTranslate(message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

bool WindowUi::onWindowMessage(UINT message, WPARAM wParam) {
    if (message == WM_TIMER && wParam == kTickTimer) {
        queue_.requestRefresh();
        return true;
    }
    return queue_.handle(message, wParam);
}

void WindowUi::wakeWaiters() {
    std::lock_guard lock(waitersMutex_);
    waitersWoken_.notify_all();
}

void WindowUi::quit() {
    ending_.store(true);
    quitAsked_.store(true);
    wakeWaiters();
    if (window_) window_->dismissQuestion();
    wakeLoop();
}

// A message sent to the window (a click another program makes, say) is handled inside
// GetMessageW, which returns only for a posted one: this one lets pump() see its end.
void WindowUi::wakeLoop() {
    if (window_) ::PostMessageW(window_->handle(), WM_NULL, 0, 0);
}

void WindowUi::act(bool startGame) {
    const UICallbacks* callbacks = callbacks_.load();
    {
        auto held = state_.lock();
        // Turned off since the last refresh, or the game is being started already.
        if (!state_.model().actionsEnabled() || state_.model().gameStarting(Clock::now())) return;
    }
    if (callbacks == nullptr) return;
    const boost::function<void()>& action =
        startGame ? callbacks->onStartGame : callbacks->onFileCheck;
    if (!action) return;
    state_.event("action",
                 startGame ? "the player starts the game" : "the player checks the files");
    if (startGame) {
        auto held = state_.lock();
        state_.model().clearGameStartProblem();
        state_.model().startingGame(Clock::now());
    }
    action();
    queue_.requestRefresh();
}

const QuarnUiControls* WindowUi::connectControls(const QuarnLauncherControls* launcher) {
    if (!controls_.connect(launcher)) return nullptr;
    console_ui::fillUiControls(table_, this);
    state_.offerControls({true, controls_.canPause(), controls_.canLimit(), controls_.canRetry()});
    queue_.requestRefresh();
    return &table_;
}

void WindowUi::showPlan(const QuarnPlan& plan) {
    state_.setPlan(plan.steps ? plan.stepCount : 0, (plan.flags & QUARN_PLAN_SIZES_STATED) != 0,
                   static_cast<std::int64_t>(plan.totalBytes));
    queue_.requestRefresh();
}

void WindowUi::showControlState(const QuarnControlState& state) {
    console_ui::takeControlState(state_, state);
    queue_.requestRefresh();
}

// Each asks the launcher, which tells the new state back for the window to show.
void WindowUi::pauseOrResume() {
    console_ui::askPauseOrResume(state_, controls_);
}

void WindowUi::tryAgain() {
    console_ui::askRetry(state_, controls_);
    queue_.requestRefresh();
}

void WindowUi::setSpeedLimit(std::int64_t bytesPerSecond) {
    console_ui::askSpeedLimit(state_, controls_, bytesPerSecond);
    // The field shows the limit in force again, also when the launcher kept it.
    queue_.requestRefresh();
}

void WindowUi::refresh() {
    if (window_) window_->show(takeView());
}

WindowView WindowUi::takeView() {
    WindowView view;
    auto held = state_.lock();
    const console_ui::ScreenModel& model = state_.model();
    const auto now = Clock::now();
    view.status = model.playerStatus(now);
    view.statusIsError = model.playerStatusIsError();
    view.activity = model.activityLine(now);
    // A check that left damaged files: the banner says where they are named.
    if (view.statusIsError && view.activity.empty() && !model.checkResult().empty())
        view.activity = kUnrepairedHint;
    view.itemFraction = fractionOf(model.itemProgress());
    view.itemText = percentText("This step: ", model.itemProgress());
    view.totalFraction = fractionOf(model.totalProgress());
    view.plan = model.planText();
    view.totalText = percentText("Whole update: ", model.totalProgress()) +
                     (view.plan.empty() ? "" : " of " + view.plan);
    view.actionsEnabled = model.actionsEnabled() && !model.gameStarting(now);
    view.showPause = model.pauseOffered();
    view.paused = model.controls().paused;
    view.showRetry = model.retryOffered();
    view.showLimit = model.limitOffered();
    view.downloadLimit = model.controls().downloadLimit;
    std::deque<std::string> lines = state_.takeNewLogLinesLocked();
    view.newLogLines.assign(std::make_move_iterator(lines.begin()),
                            std::make_move_iterator(lines.end()));
    return view;
}

void WindowUi::writeLogW(const std::wstring& line) {
    state_.addLog(console_ui::toUtf8(line));
    queue_.requestRefresh();
}

void WindowUi::writeLog(const std::string& line) {
    // The launcher's narrow text is in the process's ANSI code page.
    state_.addLog(console_ui::utf8FromLauncherLine(line));
    queue_.requestRefresh();
}

int WindowUi::checkState(int code) {
    const auto [answer, setting, what] = checkAnswer(settings_, code);
    if (answer != 0) {
        state_.note(std::string("The ") + what + " is refused by " + setting + "=" +
                    std::to_string(answer) + ".");
        queue_.requestRefresh();
    }
    return answer;
}

int WindowUi::showMessage(int message) {
    if (message == ui_contract::kMessageUpdateRefused) {
        state_.updateRefused();
        queue_.requestRefresh();
        return 0;
    }
    if (message != ui_contract::kMessageOtherUpdaterRunning || ending_.load()) return 0;
    const bool yes = onWindowThread() ? askOtherLauncher() : askFromOtherThread();
    state_.event("message", yes ? "Another launcher is already running; the player ends it."
                                : "Another launcher is already running; the player keeps it.");
    return yes ? ui_contract::kAnswerYes : 0;
}

// On the window's thread (the launcher asks at start-up, before run()): the question
// gets a message loop of its own until it is answered or the window is closed.
bool WindowUi::askOtherLauncher() {
    bool yes = false;
    std::atomic<bool> answered{false};
    window_->present();
    refresh();
    window_->ask(kQuestionTitle, kQuestionText, [&](bool answer) {
        yes = answer;
        answered.store(true);
        wakeLoop();
    });
    pump(answered);
    return yes && !ending_.load();
}

// From another thread: the question is handed to the window and this thread waits for
// the answer, or for the window to go away (then the answer is No).
bool WindowUi::askFromOtherThread() {
    auto pending = std::make_shared<PendingAnswer>();
    queue_.post([this, pending] {
        window_->ask(kQuestionTitle, kQuestionText, [this, pending](bool yes) {
            {
                std::lock_guard lock(waitersMutex_);
                pending->done = true;
                pending->yes = yes;
            }
            waitersWoken_.notify_all();
        });
    });
    std::unique_lock lock(waitersMutex_);
    waitersWoken_.wait(lock, [&] { return pending->done || ending_.load(); });
    return pending->done && pending->yes;
}

void WindowUi::setItemProgress(std::int64_t done, std::int64_t total) {
    state_.setItemProgress({done, total});
    queue_.requestRefresh();
}

void WindowUi::setTotalProgress(std::int64_t done, std::int64_t total) {
    state_.setTotalProgress({done, total});
    queue_.requestRefresh();
}

void WindowUi::setProgressText(const std::wstring& text) {
    state_.setCaption(text);
    queue_.requestRefresh();
}

void WindowUi::setDownloadRate(int bytesPerSecond) {
    state_.setRate(bytesPerSecond);
    queue_.requestRefresh();
}

void WindowUi::setStatus(const std::wstring& status) {
    state_.setStatus(status);
    queue_.requestRefresh();
}

void WindowUi::setActionsEnabled(int enabled) {
    state_.setActionsEnabled(enabled != 0);
    queue_.requestRefresh();
}

}  // namespace window_ui
