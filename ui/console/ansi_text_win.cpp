#include <windows.h>

#include "ui/console/ansi_text.h"
#include "ui/console/text.h"

namespace console_ui {

std::string utf8FromLauncherLine(std::string line) {
    if (line.empty() || ::GetACP() == CP_UTF8) return line;
    const int size = static_cast<int>(line.size());
    const int units =
        ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, line.data(), size, nullptr, 0);
    if (units <= 0) return line;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, line.data(), size, wide.data(), units);
    return toUtf8(wide);
}

}  // namespace console_ui
