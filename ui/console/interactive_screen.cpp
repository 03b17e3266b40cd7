#include "ui/console/interactive_screen.h"

#include "ui/console/output.h"

namespace console_ui {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFrameInterval = std::chrono::milliseconds(40);  // at most 25 redraws a second
// Time left and a quiet server's wait count on even when no call comes.
constexpr auto kTickInterval = std::chrono::seconds(1);
constexpr auto kNoticeTime = std::chrono::seconds(4);
constexpr char kQuestion[] =
    "Another launcher is already running. End it and go on? Press y for yes, n for no.";

}  // namespace

InteractiveScreen::InteractiveScreen(UiState& state, int inFd, int outFd,
                                     const std::atomic<const UICallbacks*>& callbacks,
                                     const LauncherControls& controls)
    : state_(state), inFd_(inFd), outFd_(outFd), callbacks_(callbacks), controls_(controls) {}

int InteractiveScreen::run() {
    auto held = state_.lock();
    state_.changed().wait(held, [&] { return !pumping_; });  // a question before run is on screen
    pumping_ = true;
    held.unlock();

    const std::optional<int> quit = pump([] { return false; }, false);

    held.lock();
    pumping_ = false;
    state_.changed().notify_all();  // a question still waiting is declined
    // What the screen said last stays readable on the main screen.
    std::string last = state_.model().statusLine();
    if (state_.model().statusIsError()) last += " " + state_.model().activityLine(Clock::now());
    held.unlock();
    (void)writeAllTo(outFd_, "Quarn launcher: " + last + "\n");  // a closed terminal hears nothing
    return quit.value_or(0);
}

int InteractiveScreen::askEndOtherLauncher() {
    std::lock_guard oneQuestion(questionMutex_);
    auto held = state_.lock();
    answer_.reset();
    questionOpen_ = true;
    state_.model().setPrompt(kQuestion);
    state_.changedLocked();
    if (pumping_) {
        state_.changed().wait(held, [&] { return answer_.has_value() || !pumping_; });
    } else {
        pumping_ = true;
        held.unlock();
        pump([&] { return answer_.has_value(); }, true);  // quitting here declines
        held.lock();
        pumping_ = false;
        state_.changed().notify_all();
    }
    const int answer = answer_.value_or(0);
    questionOpen_ = false;
    state_.model().setPrompt(std::nullopt);
    state_.changedLocked();
    held.unlock();
    state_.note(answer == ui_contract::kAnswerYes
                    ? "Another launcher was running; you chose to end it."
                    : "Another launcher was running; you chose to keep it.");
    return answer;
}

std::optional<int> InteractiveScreen::pump(const std::function<bool()>& finished, bool ownSignals) {
    TerminalSession session(inFd_, outFd_);
    state_.event("log", std::string("the screen is drawn with ") + session.drawing());
    std::optional<SignalWatch> signals;
    if (ownSignals) signals.emplace(state_.wake(), true);
    TerminalSize size = session.size();
    std::uint64_t drawn = 0;
    bool force = true;
    Clock::time_point lastDraw{};

    for (;;) {
        std::uint64_t version = 0;
        {
            auto held = state_.lock();
            if (finished()) return std::nullopt;
            if (noticeUntil_ != Clock::time_point{} && Clock::now() >= noticeUntil_) {
                noticeUntil_ = {};
                state_.model().setNotice("");
                state_.changedLocked();
            }
            version = state_.marks().last;
        }
        if (const int signal = SignalWatch::endingSignal()) return 128 + signal;
        if (SignalWatch::takeResize()) size = session.size(), force = true;

        int timeout = 250;
        if (Clock::now() - lastDraw >= kTickInterval) force = true;
        if (force || version != drawn) {
            const auto now = Clock::now();
            if (now - lastDraw >= kFrameInterval) {
                draw(session, size);
                drawn = version, force = false, lastDraw = now;
            } else {
                timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               kFrameInterval - (now - lastDraw))
                                               .count()) +
                          1;
            }
        }

        TerminalInput input = session.wait(state_.wake(), timeout);
        if (input.resized) size = session.size(), force = true;
        for (const Key& key : input.keys) {
            if (key.kind == Key::Kind::Redraw) force = true;
            if (const auto code = handleKey(key)) return code;
        }
        if (input.closed) return 0;
    }
}

void InteractiveScreen::draw(TerminalSession& session, const TerminalSize& size) {
    std::vector<ScreenRow> rows;
    {
        auto held = state_.lock();
        rows = state_.model().frame(size.columns, size.rows, Clock::now());
    }
    session.draw(rows);
}

std::optional<int> InteractiveScreen::handleKey(const Key& key) {
    if (key.kind == Key::Kind::Interrupt) return 128 + kSignalInterrupt;
    auto held = state_.lock();
    if (questionOpen_ && !answer_) {
        if (key.kind == Key::Kind::Char && (key.c == 'y' || key.c == 'Y'))
            answer_ = ui_contract::kAnswerYes;
        if (key.kind == Key::Kind::Escape ||
            (key.kind == Key::Kind::Char && (key.c == 'n' || key.c == 'N' || key.c == 'q'))) {
            answer_ = 0;
        }
        if (answer_) state_.changedLocked();
        return std::nullopt;
    }
    if (key.kind != Key::Kind::Char) return std::nullopt;
    held.unlock();
    // Only lower-case letters: the upper-case ones end escape sequences split across reads.
    switch (key.c) {
        case 'q':
            return 0;
        case 'l': {
            auto again = state_.lock();
            state_.model().toggleFullLog();
            state_.changedLocked();
            break;
        }
        case 'c':
            offerAction(true);
            break;
        case 's':
            offerAction(false);
            break;
        case 'p':
            pauseOrResume();
            break;
        case 'd':
            nextSpeedLimit();
            break;
        case 'r':
            tryAgain();
            break;
        default:
            break;
    }
    return std::nullopt;
}

void InteractiveScreen::offerAction(bool fileCheck) {
    const UICallbacks* callbacks = callbacks_.load();
    auto held = state_.lock();
    const boost::function<void()>* action = nullptr;
    if (callbacks) action = fileCheck ? &callbacks->onFileCheck : &callbacks->onStartGame;
    if (!state_.model().actionsEnabled() || !action || !*action) {
        showNoticeLocked(state_.model().actionsUnavailable());
        return;
    }
    // A second check before the launcher reports the first would run two checks over
    // the same list files: the actions stay off until the launcher turns them on.
    if (fileCheck) state_.model().setActionsEnabled(false);
    if (!fileCheck) state_.model().clearGameStartProblem();
    showNoticeLocked(fileCheck ? "Checking the installed files." : "Starting the game.");
    held.unlock();
    (*action)();
}

void InteractiveScreen::pauseOrResume() {
    auto held = state_.lock();
    if (!state_.model().pauseOffered()) return;
    const bool paused = state_.model().controls().paused;
    held.unlock();
    // The launcher tells the new state back, which the screen then shows.
    if (paused) {
        controls_.resume();
    } else {
        controls_.pause();
    }
}

void InteractiveScreen::nextSpeedLimit() {
    auto held = state_.lock();
    if (!state_.model().limitOffered()) return;
    const std::int64_t now = state_.model().controls().downloadLimit;
    const std::int64_t upload = state_.model().controls().uploadLimit;
    // The next one above the limit in force, none after the last (a kept limit of another
    // figure goes to the next listed one above it).
    std::int64_t next = 0;
    for (const std::int64_t limit : kSpeedLimitChoices) {
        if (limit > now) {
            next = limit;
            break;
        }
    }
    held.unlock();
    controls_.setSpeedLimit(static_cast<std::uint64_t>(next), static_cast<std::uint64_t>(upload));
}

void InteractiveScreen::tryAgain() {
    auto held = state_.lock();
    if (!state_.model().retryOffered()) return;
    held.unlock();
    const bool started = controls_.retry();
    held.lock();
    showNoticeLocked(started ? "Trying the update again."
                             : "Not now: the launcher cannot try again yet.");
}

void InteractiveScreen::showNoticeLocked(std::string text) {
    state_.model().setNotice(std::move(text));
    noticeUntil_ = Clock::now() + kNoticeTime;
    state_.changedLocked();
}

}  // namespace console_ui
