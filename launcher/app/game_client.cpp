#include "launcher/app/game_client.h"

#include <string>
#include <vector>

#include "launcher/common/paths.h"
#include "launcher/config/launch_token.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/encoding.h"
#include "platform/shell.h"
#include "platform/system_info.h"
#include "settings/build_settings.h"

namespace app {

namespace {

// The client keeps its Windows name on every platform: installations ship it so.
constexpr wchar_t kClientName[] = L"QuarnMain.exe";

std::vector<std::string> commandLine;  // written once before any thread reads it

}  // namespace

void keepCommandLine(int argc, char** argv) {
    commandLine.assign(argv, argv + argc);
}

std::wstring gameClientParameters() {
    std::wstring parameters = std::wstring(settings::kDefaultStartToken) + L" ";
    if (common::fileExists(common::absolutePath(L"data/test.enc"))) {
        parameters = std::wstring(settings::kTestStartToken) + L" ";
    }
    if (common::fileExists(common::absolutePath(L"data/internal.txt"))) {
        parameters = std::wstring(settings::kInternalStartToken) + L" ";
    }
    if (commandLine.size() > 2)
        parameters += config::makeLaunchToken(platform::wideFromAnsi(commandLine[2]));
    return parameters;
}

std::wstring gameClientExecutable(bool is64BitSystem) {
    if (!common::fileExists(common::absolutePath(L"Bin"))) return kClientName;
    const std::wstring directory = is64BitSystem ? L"Bin/x64/" : L"Bin/x86/";
    return common::absolutePath(directory + kClientName);
}

void startGameClient(ui_bridge::InterfaceHandler& ui) {
    const std::wstring executable = gameClientExecutable(platform::is64BitSystem());
    const platform::ProgramStart start = platform::startProgram(executable, gameClientParameters());
    if (start.started) return;
    // A bare name is the client in the installation directory: say which file it was.
    const std::wstring shown =
        executable.find(L'/') == std::wstring::npos ? common::absolutePath(executable) : executable;
    ui.writeLogW(ui_contract::kGameStartFailed + shown + L" (" + start.reason + L")");
}

}  // namespace app
