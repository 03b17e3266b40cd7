#include "launcher/ui_bridge/interface_handler.h"

#include <optional>

#include "platform/encoding.h"

namespace ui_bridge {

int InterfaceHandler::showMessage(int message) {
    return forward(0, [&](launcherUIInterface& ui) { return ui.showMessage(message); });
}

void InterfaceHandler::setItemProgress(std::int64_t done, std::int64_t total) {
    forward([&](launcherUIInterface& ui) { ui.setItemProgress(done, total); });
}

void InterfaceHandler::setTotalProgress(std::int64_t done, std::int64_t total) {
    forward([&](launcherUIInterface& ui) { ui.setTotalProgress(done, total); });
}

void InterfaceHandler::setProgressText(const std::wstring& text) {
    forward([&](launcherUIInterface& ui) { ui.setProgressText(text); });
}

void InterfaceHandler::setDownloadRate(int bytesPerSecond) {
    forward([&](launcherUIInterface& ui) { ui.setDownloadRate(bytesPerSecond); });
}

void InterfaceHandler::setStatus(const std::wstring& status) {
    forward([&](launcherUIInterface& ui) { ui.setStatus(status); });
}

void InterfaceHandler::setActionsEnabled(int enabled) {
    forward([&](launcherUIInterface& ui) { ui.setActionsEnabled(enabled); });
}

bool InterfaceHandler::isReady() {
    return forward(false, [](launcherUIInterface& ui) { return ui.isReady(); });
}

void InterfaceHandler::initialize(int argc, char** argv, const UICallbacks* callbacks) {
    // Both pointers go through unchanged, with no null check or copy here.
    forward([&](launcherUIInterface& ui) { ui.initialize(argc, argv, callbacks); });
}

int InterfaceHandler::run() {
    // The strong reference is held until `run` returns, so an owner that lets go meanwhile does
    // not destroy the UI under it.
    return forward(0, [](launcherUIInterface& ui) { return ui.run(); });
}

void InterfaceHandler::writeLogW(const std::wstring& line) {
    forward([&](launcherUIInterface& ui) { ui.writeLogW(line); });
}

// The launcher's narrow lines are UTF-8; the UI library takes them in the process's
// ANSI code page. A line that code page cannot hold (a Thai path on a Korean Windows
// without the manifest's code page) goes as the wide line it also is, never as "?".
void InterfaceHandler::writeLog(const std::string& line) {
    if (platform::processCodePageIsUtf8()) {
        forward([&](launcherUIInterface& ui) { ui.writeLog(line); });
        return;
    }
    if (const std::optional<std::string> ansi = platform::ansiFromNarrow(line)) {
        forward([&](launcherUIInterface& ui) { ui.writeLog(*ansi); });
        return;
    }
    const std::wstring wide = platform::wideFromNarrow(line);
    if (wide.empty()) {  // bytes that are no text at all (a server's junk) go as they came
        forward([&](launcherUIInterface& ui) { ui.writeLog(line); });
        return;
    }
    forward([&](launcherUIInterface& ui) { ui.writeLogW(wide); });
}

int InterfaceHandler::checkState(int code) {
    return forward(0, [&](launcherUIInterface& ui) { return ui.checkState(code); });
}

}  // namespace ui_bridge
