#include "ui/gtk/window_ui.h"

#include <glib-unix.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iterator>
#include <utility>

#include "ui/console/controls_face.h"
#include "ui/console/screen_model.h"
#include "ui/console/text.h"

namespace window_ui {

namespace {

using console_ui::Clock;
using console_ui::Progress;

constexpr char kQuestionTitle[] = "Another launcher is running";
// Where a failure with no reported cause sends the player: the log in the Details pane.
constexpr char kFullLogHint[] = "open Details for the full log";
constexpr char kUnrepairedHint[] = "Details names the files and why; Check files tries them again.";
constexpr char kQuestionText[] =
    "Another launcher is already running. End it and go on with this one? "
    "No ends this launcher instead.";

double fractionOf(Progress progress) {
    if (progress.total <= 0 || progress.done <= 0) return 0.0;
    if (progress.done >= progress.total) return 1.0;
    return static_cast<double>(progress.done) / static_cast<double>(progress.total);
}

std::string percentText(const char* what, Progress progress) {
    return what + std::to_string(console_ui::percentOf(progress)) + " %";
}

}  // namespace

WindowUi::WindowUi(console_ui::UiSettings settings, const std::string& title)
    : settings_(std::move(settings)),
      loopThread_(std::this_thread::get_id()),
      state_(-1, settings_.logFile, false),
      window_(std::make_unique<LauncherWindow>(
          title, WindowActions{[this] { act(false); }, [this] { act(true); }, [this] { quit(); },
                               [this] { pauseOrResume(); }, [this] { tryAgain(); },
                               [this](std::int64_t limit) { setSpeedLimit(limit); }})),
      queue_([this] { refresh(); }, std::chrono::milliseconds(1000 / kRefreshesPerSecond)) {
    state_.model().setFullLogHint(kFullLogHint);
    state_.model().keepUnreadLog(LauncherWindow::kLogLinesShown);
}

WindowUi::~WindowUi() {
    ending_.store(true);
    queue_.close();
    if (tickSource_) g_source_remove(tickSource_);
    window_.reset();
}

void WindowUi::initialize(int, char**, const UICallbacks* callbacks) {
    callbacks_.store(callbacks);
    if (!settings_.problems.empty()) state_.note("UI settings: " + settings_.problems + ".");
}

int WindowUi::run() {
    if (!ending_.load()) {
        ready_.store(true);
        window_->present();
        refresh();
        // Speed, time left and a quiet server change with the clock alone.
        tickSource_ = g_timeout_add_seconds(1, &WindowUi::tick, this);
        // A desktop that logs out, or Ctrl-C in a terminal, ends run() so that the
        // launcher shuts down in order rather than dying in the middle of a step.
        std::vector<guint> signalSources;
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            signalSources.push_back(g_unix_signal_add_full(
                G_PRIORITY_HIGH, signal, &WindowUi::onSignal, new SignalContext{this, signal},
                [](gpointer c) { delete static_cast<SignalContext*>(c); }));
        }
        loop_ = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(loop_);
        g_main_loop_unref(std::exchange(loop_, nullptr));
        g_source_remove(std::exchange(tickSource_, 0));
        for (guint source : signalSources) g_source_remove(source);
    }
    // From here on the launcher shuts down and may still call from its threads: they
    // change the state and wait for nothing.
    ending_.store(true);
    queue_.close();
    {
        std::lock_guard lock(waitersMutex_);
        waitersWoken_.notify_all();
    }
    window_->dismissQuestion();
    window_.reset();
    return exitCode_;
}

gboolean WindowUi::onSignal(gpointer data) {
    const auto* context = static_cast<SignalContext*>(data);
    context->ui->exitCode_ = 128 + context->signal;
    context->ui->state_.event("note", "ended by signal " + std::to_string(context->signal));
    context->ui->quit();
    return G_SOURCE_CONTINUE;
}

gboolean WindowUi::tick(gpointer self) {
    static_cast<WindowUi*>(self)->queue_.requestRefresh();
    return G_SOURCE_CONTINUE;
}

void WindowUi::quit() {
    ending_.store(true);
    {
        std::lock_guard lock(waitersMutex_);
        waitersWoken_.notify_all();
    }
    if (window_) window_->dismissQuestion();
    if (loop_) g_main_loop_quit(loop_);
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
    std::vector<std::int64_t> sizes;
    for (std::uint32_t i = 0; plan.steps && i < plan.stepCount; ++i)
        sizes.push_back(static_cast<std::int64_t>(plan.steps[i].statedBytes));
    state_.setPlan(sizes, (plan.flags & QUARN_PLAN_SIZES_STATED) != 0,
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
}

void WindowUi::refresh() {
    if (window_) window_->show(takeView());
}

WindowView WindowUi::takeView() {
    WindowView view;
    auto held = state_.lock();
    console_ui::ScreenModel& model = state_.model();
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
    std::deque<std::string> lines = model.takeUnreadLog();
    view.newLogLines.assign(std::make_move_iterator(lines.begin()),
                            std::make_move_iterator(lines.end()));
    return view;
}

void WindowUi::writeLogW(const std::wstring& line) {
    state_.addLog(console_ui::toUtf8(line));
    queue_.requestRefresh();
}

void WindowUi::writeLog(const std::string& line) {
    state_.addLog(line);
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
    const bool yes = onLoopThread() ? askOtherLauncher() : askFromOtherThread();
    state_.event("message", yes ? "Another launcher is already running; the player ends it."
                                : "Another launcher is already running; the player keeps it.");
    return yes ? ui_contract::kAnswerYes : 0;
}

// On the main-loop thread (the launcher asks at start-up, before run()): the question
// gets a loop of its own until it is answered or the window is closed.
bool WindowUi::askOtherLauncher() {
    bool yes = false;
    GMainLoop* outer = loop_;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    loop_ = loop;
    window_->present();
    refresh();
    window_->ask(kQuestionTitle, kQuestionText, [&yes, loop](bool answer) {
        yes = answer;
        g_main_loop_quit(loop);
    });
    g_main_loop_run(loop);
    loop_ = outer;
    g_main_loop_unref(loop);
    // Closing the window while asked ends run() too, as soon as it begins.
    if (ending_.load() && outer) g_main_loop_quit(outer);
    return yes && !ending_.load();
}

// From another thread: the question is handed to the main loop and this thread waits
// for the answer, or for the window to go away (then the answer is No).
bool WindowUi::askFromOtherThread() {
    auto pending = std::make_shared<PendingAnswer>();
    queue_.post([this, pending] {
        window_->ask(kQuestionTitle, kQuestionText, [this, pending](bool yes) {
            {
                std::lock_guard lock(pending->mutex);
                pending->done = true;
                pending->yes = yes;
            }
            pending->answered.notify_all();
            std::lock_guard lock(waitersMutex_);
            waitersWoken_.notify_all();
        });
    });
    std::unique_lock lock(waitersMutex_);
    for (;;) {
        {
            std::lock_guard answerLock(pending->mutex);
            if (pending->done) return pending->yes;
        }
        if (ending_.load()) return false;
        waitersWoken_.wait_for(lock, std::chrono::milliseconds(200));
    }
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
