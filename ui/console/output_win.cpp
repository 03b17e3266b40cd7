#include <windows.h>

#include <algorithm>

#include "ui/console/output.h"
#include "ui/console/std_handle_win.h"

namespace console_ui {

bool writeAllTo(int fd, std::string_view data) {
    HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (isConsole(handle)) return writeConsoleText(handle, utf16FromUtf8(data));
    while (!data.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 20));
        if (!::WriteFile(handle, data.data(), chunk, &written, nullptr) || written == 0)
            return false;
        data.remove_prefix(written);
    }
    return true;
}

}  // namespace console_ui
