// The Windows side of waiting for held files (held_file.h), header only: the archive
// library includes it as well as the launcher's platform layer.
#pragma once

#include <windows.h>

#include <initializer_list>

#include "platform/held_file.h"

namespace held_file {

// What Windows answers while another program holds the file: a sharing or lock
// violation, or "access denied", which it also gives for a file pending deletion, a
// running program's image and a file a scanner has in hand.
inline bool isHeldError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED;
}

// "Access denied" that no waiting cures: a folder or a read-only file at the path.
inline bool deniedForGood(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0;
}

// Whether the thread's last error says another program holds one of `paths` (the
// files the failed call named). The thread's last error is kept.
inline bool heldNow(std::initializer_list<const wchar_t*> paths) {
    const DWORD error = GetLastError();
    bool held = isHeldError(error);
    if (held && error == ERROR_ACCESS_DENIED) {
        for (const wchar_t* path : paths) held = held && !deniedForGood(path);
    }
    SetLastError(error);
    return held;
}

// Calls `call` (true when it worked, else false with the thread's last error set) until
// it works, fails for another reason than a held file, or kBound has passed. Its last
// answer is the result, with its last error left for the thread.
template <class Call>
bool retryHeld(Call&& call, std::initializer_list<const wchar_t*> paths) {
    bool worked = false;
    retryWhileHeld([&] { return (worked = call()) || !heldNow(paths); },
                   [](std::chrono::milliseconds pause) {
                       const DWORD error = GetLastError();
                       Sleep(static_cast<DWORD>(pause.count()));
                       SetLastError(error);
                   });
    return worked;
}

// Whether a program has the file open in a way that keeps it from being changed: opening
// it for writing, sharing everything, meets a sharing violation. So it does for a file
// held without sharing and for a running program's image, but not for one the system
// refuses for want of a right (an access list; an immutable file under Wine).
inline bool inUse(const wchar_t* path) {
    const HANDLE probe =
        CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Whether a call that failed (after retryHeld gave up) did so because another program
// still holds one of `paths`, which is then what the player is told. "Access denied"
// was waited for in case it passed (a file pending deletion, a scanner); it counts as
// held only when a file there is in use. The thread's last error is kept.
inline bool failedHeld(std::initializer_list<const wchar_t*> paths) {
    const DWORD error = GetLastError();
    bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (error == ERROR_ACCESS_DENIED) {
        for (const wchar_t* path : paths) held = held || (!deniedForGood(path) && inUse(path));
    }
    SetLastError(error);
    return held;
}

}  // namespace held_file
