#include <windows.h>

#include <cerrno>

#include "archive/system_failure.h"
#include "archive/wide_text_win.h"

namespace unpack {

int lastSystemFailure() {
    return static_cast<int>(GetLastError());
}

void setSystemFailure(int failure) {
    SetLastError(static_cast<DWORD>(failure));
}

bool isDiskFull(int failure) {
    return failure == ERROR_DISK_FULL || failure == ERROR_HANDLE_DISK_FULL;
}

bool mayBeHeldOpen(int error) {
    return error == EACCES;
}

std::string systemFailureText(int failure) {
    wchar_t buffer[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(failure), 0, buffer, 512, nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                          buffer[length - 1] == L' ' || buffer[length - 1] == L'.')) {
        --length;
    }
    if (length == 0) {
        return "error " + std::to_string(failure);
    }
    return utf8FromWide(std::wstring_view(buffer, length));
}

}  // namespace unpack
