#include "launcher/app/startup.h"

#include <boost/function.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "launcher/app/command_line.h"
#include "launcher/app/game_client.h"
#include "launcher/app/installation.h"
#include "launcher/app/kill_other_launchers.h"
#include "launcher/common/paths.h"
#include "launcher/config/dht_routers.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/logic/run_controls.h"
#include "launcher/transfer/torrent_thread.h"
#include "launcher/ui_bridge/controls_link.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/named_mutex.h"
#include "platform/start_output.h"
#include "platform/termination_watch.h"
#include "settings/build_settings.h"

namespace app {

namespace {

constexpr wchar_t kUiModule[] = L"UI.dll";
// Passes of "end the other launchers": a pass that ends none stops them, and a launcher
// that keeps coming back must not hold this start for ever.
constexpr int kMostEndingPasses = 10;

// Both single-updater handles stay open until the process ends.
struct UpdaterMutexes {
    std::optional<platform::NamedMutex> first;
    std::optional<platform::NamedMutex> second;
};

// What start-up learned about the installation before the UI was loaded.
struct Installation {
    std::wstring updaterMutex;  // the single-updater mutex of this installation
    std::string serverProblem;  // why it cannot be updated; empty when it can
};

// One updater per installation: the first launcher holds the installation's mutex. When
// another already holds it, the user decides whether that one is ended (every other
// launcher of this installation, until none is left) or this start is refused; without a
// UI nobody can decide, and the start is refused. False means refused.
bool claimUpdater(ui_bridge::InterfaceHandler& ui, bool uiAlive, platform::ProcessTable& processes,
                  const std::wstring& mutexName, UpdaterMutexes& held) {
    auto created = platform::NamedMutex::create(mutexName);
    if (!created || !created->alreadyExisted) {
        if (created) held.first = std::move(created->handle);
        return true;
    }
    if (!uiAlive) return false;
    if (ui.showMessage(ui_contract::kMessageOtherUpdaterRunning) != ui_contract::kAnswerYes) {
        return false;
    }
    held.first = std::move(created->handle);
    for (int pass = 1; pass < kMostEndingPasses && killOtherLaunchers(processes); ++pass) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (auto again = platform::NamedMutex::create(mutexName)) {
        held.second = std::move(again->handle);
    }
    return true;
}

// A user action as the UI library receives it (the contract's callback type): the UI
// calls it on its own thread, and an exception must not escape into a library that cannot
// know what to do with it.
template <typename Action>
boost::function<void()> guardedAction(ui_bridge::InterfaceHandler& ui, const char* what,
                                      Action action) {
    return [&ui, what, action = std::move(action)] {
        try {
            action();
        } catch (const std::exception& error) {
            ui.writeLog(std::string(what) + " failed: " + error.what());
        } catch (...) {
            ui.writeLog(std::string(what) + " failed: unknown exception");
        }
    };
}

// A request to end the process (SIGTERM, say, from a second launcher of this installation)
// that the UI library does not take itself. One that takes it ends its loop, and the
// shutdown runs in order; for one that does not, the update is stopped where it safely
// can be (an extraction cancelled, no rename cut in half) before the process ends.
class EndRequests {
public:
    void attach(logic::launcherLogicThread* logic) {
        const std::lock_guard lock(mutex_);
        logic_ = logic;
    }
    // Blocks while a request is being handled: the process is ending then.
    void detach() { attach(nullptr); }

    [[noreturn]] void end(int signal) {
        const std::lock_guard lock(mutex_);
        if (logic_) {
            logic_->requestStop();
            const auto deadline = std::chrono::steady_clock::now() + kLongestStop;
            while (!logic_->finished() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // The process ends without its destructors: the archives shared with other
            // players are removed here, as an ordinary exit removes them.
            if (logic_->engine()) logic_->engine()->stopSharing();
        }
        std::_Exit(128 + signal);
    }

private:
    // What stopping the tasks may take before the process ends regardless.
    static constexpr std::chrono::seconds kLongestStop{30};
    std::mutex mutex_;
    logic::launcherLogicThread* logic_ = nullptr;
};

// Keeps the logic object reachable for end requests while it exists.
class AttachedLogic {
public:
    AttachedLogic(EndRequests& requests, logic::launcherLogicThread& logic) : requests_(requests) {
        requests_.attach(&logic);
    }
    ~AttachedLogic() { requests_.detach(); }
    AttachedLogic(const AttachedLogic&) = delete;
    AttachedLogic& operator=(const AttachedLogic&) = delete;

private:
    EndRequests& requests_;
};

// The controls reach the logic object, and tell the UI, while both exist.
class AttachedControls {
public:
    AttachedControls(logic::RunControls& controls, const ui_bridge::ControlsLink& link,
                     logic::launcherLogicThread& logic)
        : controls_(controls) {
        if (!link.offered()) return;
        logic.setRunListener(&controls);
        controls.attach(&link, &logic);
        controls.showState();
    }
    ~AttachedControls() { controls_.attach(nullptr, nullptr); }
    AttachedControls(const AttachedControls&) = delete;
    AttachedControls& operator=(const AttachedControls&) = delete;

private:
    logic::RunControls& controls_;
};

// An installation that cannot be updated runs one task instead of the update: it shows
// the player why, once the UI is ready, and the start counts as refused.
logic::launcherLogicThread::TaskSource refusal(const std::string& problem) {
    return [&problem](logic::launcherLogicThread& logic) {
        logic::launcherLogicThread::TaskList tasks;
        tasks.emplace_back([&problem, &logic] {
            logic.ui().writeLog(problem);
            logic.ui().setStatus(L"UPDATE_ERROR.");
            return false;
        });
        return tasks;
    };
}

// The build's session settings, with the DHT routers the installation's operator chose in
// launcher/dht_routers.cfg when it names them.
transfer::TorrentSessionConfig installationTorrentConfig(ui_bridge::InterfaceHandler& ui) {
    transfer::TorrentSessionConfig config = transfer::defaultTorrentSessionConfig();
    std::string problem;
    auto routers = config::readDhtRouters(common::absolutePath(config::kDhtRoutersFile), problem);
    if (!problem.empty()) ui.writeLog("launcher/dht_routers.cfg ignored : " + problem);
    if (!routers) return config;
    std::string names;
    for (const auto& router : *routers) names += (names.empty() ? "" : ", ") + router;
    ui.writeLog("DHT routers : " + (names.empty() ? std::string("none") : names));
    config.dhtRouters = std::move(*routers);
    return config;
}

// Everything that needs the UI object: the main handler, the torrent engine and the
// logic object (which starts its task thread), the two user actions handed to the UI,
// the UI's start-up check, the single-updater claim, and then the UI's message loop
// until the window closes. The locals' destruction order is the shutdown order:
// callbacks, logic object, torrent engine, main handler.
int runWithUi(int argc, char** argv, const std::shared_ptr<launcherUIInterface>& uiObject,
              QuarnGetControlsFunction getControls, platform::ProcessTable& processes,
              const Installation& installation, EndRequests& endRequests, UpdaterMutexes& held) {
    ui_bridge::InterfaceHandler mainHandler{std::weak_ptr<launcherUIInterface>(uiObject)};
    transfer::torrentThread engine(mainHandler, installationTorrentConfig(mainHandler));
    // The player's controls exist before the UI is asked for its side of them; the
    // kept limit holds for every UI, with the controls or without.
    logic::RunControls controls(&engine, mainHandler);
    controls.applyKeptLimit();
    const ui_bridge::ControlsLink link(getControls, uiObject, controls);
    const bool refused = !installation.serverProblem.empty();
    logic::launcherLogicThread logic =
        refused
            ? logic::launcherLogicThread(&engine, &mainHandler, refusal(installation.serverProblem))
            : logic::launcherLogicThread(&engine, &mainHandler);
    const AttachedLogic attached(endRequests, logic);
    // Detached again before the logic object goes: a late control then does nothing.
    const AttachedControls attachedControls(controls, link, logic);

    UICallbacks callbacks;
    callbacks.onFileCheck =
        guardedAction(mainHandler, "file check", [&logic] { logic.onFileCheck(); });
    callbacks.onStartGame =
        guardedAction(mainHandler, "game start", [&mainHandler] { startGameClient(mainHandler); });

    const bool uiAlive = uiObject != nullptr;
    if (uiAlive) mainHandler.initialize(argc, argv, &callbacks);

    int exitCode = -1;
    if (mainHandler.checkState(ui_contract::kCheckBeforeStartup) == 0 &&
        claimUpdater(mainHandler, uiAlive, processes, installation.updaterMutex, held)) {
        exitCode = uiAlive ? mainHandler.run() : 0;
    }
    // Nothing could be updated here: the start counts as refused, whether the window
    // stayed open long enough to show why or not.
    if (refused) exitCode = -1;

    callbacks.onStartGame.clear();
    callbacks.onFileCheck.clear();
    return exitCode;
}

// Every path of the launcher is relative to the installation, its current directory;
// without one they would all resolve below "/".
bool currentDirectoryUsable() {
    const std::string problem = platform::currentDirectoryProblem();
    if (problem.empty()) return true;
    platform::showStartProblem("launcher: " + problem +
                               "; start it from the game's installation directory");
    return false;
}

// The UI library's exports: getObj, which it must have, and the optional controls.
struct UiExports {
    GetObjFunction getObj = nullptr;
    QuarnGetControlsFunction getControls = nullptr;
};

// The UI library and its export, or one line on standard error saying what is missing.
UiExports loadUiLibrary() {
    const std::string file = platform::Module::fileNameFor(kUiModule);
    const auto uiLibrary = platform::Module::load(kUiModule);
    if (!uiLibrary.loaded()) {
        // Where it belongs differs by system (the installation root on Windows, its
        // launcher/ folder on Linux): the launcher's own folder says it for both.
        const std::string folder = platform::narrowFromWide(platform::executableDirectory());
        platform::showStartProblem("launcher: the UI library " + file + " cannot be loaded (" +
                                   platform::Module::lastLoadError() +
                                   "); it belongs beside the launcher, in " + folder);
        return {};
    }
    UiExports exports;
    exports.getObj = uiLibrary.function<GetObjFunction>(kGetObjExport);
    if (!exports.getObj) {  // a library without the export is as good as none
        platform::showStartProblem("launcher: " + file + " has no " + kGetObjExport +
                                   " export: it is not a UI library of this launcher");
        return {};
    }
    exports.getControls = uiLibrary.function<QuarnGetControlsFunction>(QUARN_GET_CONTROLS_EXPORT);
    return exports;
}

}  // namespace

int runLauncher(int argc, char** argv, platform::ProcessTable& processes) {
    const CommandLine commandLine = readCommandLine(argc, argv);
    switch (commandLine.request) {
        case StartRequest::Run:
            break;
        case StartRequest::ShowVersion:
        case StartRequest::ShowHelp:
            return platform::showStartText(commandLine.text) ? 0 : -1;
        case StartRequest::Refuse:
            platform::showStartProblem(commandLine.text);
            return -1;
    }
    if (!currentDirectoryUsable()) return -1;
    const std::wstring directory = platform::currentDirectory();
    if (const std::string problem = installationProblem(directory); !problem.empty()) {
        // No UI library can work here either: its files belong below launcher/.
        platform::showStartProblem("launcher: " + problem);
        return -1;
    }
    const auto guard = platform::NamedMutex::open(settings::kDefaultStartToken);
    if (guard.handle || guard.error == platform::NamedMutex::OpenError::exists) return 0;

    // Before the UI library: its own handlers, installed later, come first.
    static EndRequests endRequests;
    const platform::TerminationWatch watch([](int signal) { endRequests.end(signal); });
    const UiExports exports = loadUiLibrary();
    if (!exports.getObj) return -1;
    keepCommandLine(argc, argv);

    const Installation installation{updaterMutexName(directory), updateServerProblem()};
    if (!installation.serverProblem.empty()) {
        std::fprintf(stderr, "launcher: %s\n", installation.serverProblem.c_str());
    }
    static UpdaterMutexes held;  // closed only by the end of the process
    std::shared_ptr<launcherUIInterface> uiObject(exports.getObj());
    int exitCode = -1;
    try {
        exitCode = runWithUi(argc, argv, uiObject, exports.getControls, processes, installation,
                             endRequests, held);
    } catch (const std::exception& error) {
        // The engine or the logic object could not be built (no thread, no session), so
        // the UI never showed anything.
        platform::showStartProblem(std::string("launcher: cannot start: ") + error.what());
    }
    uiObject.reset();  // last: deletes the UI object through its virtual destructor
    return exitCode;
}

}  // namespace app
