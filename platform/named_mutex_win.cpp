#include <windows.h>

#include "platform/named_mutex.h"

namespace platform {
namespace {

HANDLE asHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// A kernel mutex of that name in the session's namespace: the name itself.
std::string NamedMutex::lockFilePath(std::wstring_view name) {
    std::string text;
    for (wchar_t c : name) text += c < 0x80 ? static_cast<char>(c) : '?';
    return text;
}

NamedMutex::Opened NamedMutex::open(std::wstring_view name) {
    const std::wstring text(name);
    HANDLE handle = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, text.c_str());
    if (handle) return {NamedMutex(reinterpret_cast<std::intptr_t>(handle)), OpenError::none};
    const DWORD error = GetLastError();
    // ERROR_FILE_EXISTS and ERROR_ACCESS_DENIED both come from a mutex that is there
    // (of another user, say); only ERROR_FILE_NOT_FOUND means nobody holds one.
    if (error == ERROR_FILE_EXISTS) return {std::nullopt, OpenError::exists};
    return {std::nullopt, error == ERROR_FILE_NOT_FOUND ? OpenError::notFound : OpenError::failed};
}

std::optional<NamedMutex::Created> NamedMutex::create(std::wstring_view name) {
    const std::wstring text(name);
    HANDLE handle = CreateMutexW(nullptr, TRUE, text.c_str());
    if (!handle) return std::nullopt;
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    return Created{NamedMutex(reinterpret_cast<std::intptr_t>(handle)), existed};
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        if (fd_ != -1) CloseHandle(asHandle(fd_));
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

NamedMutex::~NamedMutex() {
    if (fd_ != -1) CloseHandle(asHandle(fd_));
}

}  // namespace platform
