// The contract between the launcher and its UI library (UI.dll, libUI.so here).
//
// A UI library builds against this header alone and exports
//     extern "C" launcherUIInterface* getObj();
// which returns a new UI object. The launcher becomes its only owner and deletes it
// through the virtual destructor when it shuts down. The slot order of the virtual
// operations below is part of the contract: never reorder, insert or remove one.
//
// Threads: the launcher calls the UI object from several threads at once (the main
// thread for initialize and run, the logic, torrent and file-check threads for
// everything else) and takes no lock around those calls. The UI library must accept
// every call from every thread while run() is in progress.
//
// This header uses the standard library and Boost.Function only, so that other programs
// can build on it. What a library built elsewhere must match besides (compiler, run-time
// library, the layout of the slots) is in the README's section on this contract.
#pragma once

#include <boost/function.hpp>
#include <cstdint>
#include <string>

// The two user actions the launcher offers. The UI calls them from its own threads at
// any time between initialize() and the return of run(); the record stays valid until
// run() has returned. An empty function means the action is no longer available.
struct UICallbacks {
    boost::function<void()> onFileCheck;  // check the installed files (and repair them)
    boost::function<void()> onStartGame;  // start the game client
};

namespace ui_contract {

// Messages for showMessage().
inline constexpr int kMessageOtherUpdaterRunning = 0;  // may the other launchers be ended?
inline constexpr int kMessageUpdateRefused = 1;        // the update was refused; answer ignored

// The affirmative answer to a message.
inline constexpr int kAnswerYes = 0x4000;

// Codes for checkState(); any non-zero answer blocks.
inline constexpr int kCheckBeforeUpdate = 0;   // non-zero: the update is refused (message 1)
inline constexpr int kCheckBeforeStartup = 1;  // non-zero: the launcher ends with -1

// Every status word setStatus() receives. A coded error is kUpdateError followed
// directly by one of the code texts: L"UPDATE_ERROR.code : 3".
inline constexpr wchar_t kReadyUpdate[] = L"READY_UPDATE.";         // update list read
inline constexpr wchar_t kDownloading[] = L"DOWNLOADING.";          // a step's download starts
inline constexpr wchar_t kArrangement[] = L"ARRANGEMENT.";          // download done; verifying
inline constexpr wchar_t kExtracting[] = L"EXTRACTING";             // verified; extracting
inline constexpr wchar_t kUpdateComplete[] = L"UPDATE_COMPLETE.";   // data current / check passed
inline constexpr wchar_t kUpdateError[] = L"UPDATE_ERROR.";         // update or check failed
inline constexpr wchar_t kFileCheckStart[] = L"FILE_CHECK_START.";  // a file check starts
inline constexpr wchar_t kCodeNotBase64[] = L"code : 1";            // check value is not Base64
inline constexpr wchar_t kCodeNotDecryptable[] = L"code : 2";  // check value cannot be decrypted
inline constexpr wchar_t kCodeNotHashable[] = L"code : 3";     // archive cannot be read
inline constexpr wchar_t kCodeHashMismatch[] = L"code : 4";    // archive failed its check

// The start of the log line (writeLogW) sent when the game client could not be
// started; the client's path and the reason follow:
// L"game start failed : /games/q/Bin/x64/QuarnMain.exe (Permission denied)".
// No status word goes with it: the launcher stays as it was.
inline constexpr wchar_t kGameStartFailed[] = L"game start failed : ";

}  // namespace ui_contract

// The slot numbers below count the destructor as one slot; g++ (the Itanium C++ ABI) gives
// a virtual destructor two table entries, the complete and the deleting destructor, so from
// slot 1 on, slot N is entry N + 1 of the table.
class launcherUIInterface {
public:
    // Slot 0 (entries 0 and 1: complete and deleting destructor).
    virtual ~launcherUIInterface() = default;
    // Slot 1: the update tasks start only after this has answered true.
    virtual bool isReady() = 0;
    // Slot 2: called once before run(); keep `callbacks`, it outlives run().
    virtual void initialize(int argc, char** argv, const UICallbacks* callbacks) = 0;
    // Slot 3: the message loop on the main thread; returns the process exit code.
    virtual int run() = 0;
    // Slot 4: one log line.
    virtual void writeLogW(const std::wstring& line) = 0;
    // Slot 5: one log line in the platform's narrow encoding (UTF-8 on POSIX).
    virtual void writeLog(const std::string& line) = 0;
    // Slot 6: a non-zero answer blocks (see kCheckBeforeUpdate, kCheckBeforeStartup).
    virtual int checkState(int code) = 0;
    // Slot 7: the user's answer to a message; kAnswerYes is the affirmative one.
    virtual int showMessage(int message) = 0;
    // Slots 8 and 9: progress as (done, total); (1, 1) means complete.
    virtual void setItemProgress(std::int64_t done, std::int64_t total) = 0;
    virtual void setTotalProgress(std::int64_t done, std::int64_t total) = 0;
    // Slot 10: short caption such as the step counter "2 / 5".
    virtual void setProgressText(const std::wstring& text) = 0;
    // Slot 11: current download rate; 0 when a download has finished.
    virtual void setDownloadRate(int bytesPerSecond) = 0;
    // Slot 12: one of the status words of ui_contract.
    virtual void setStatus(const std::wstring& status) = 0;
    // Slot 13: 0 while an update or file check runs, 1 when the user may act again.
    virtual void setActionsEnabled(int enabled) = 0;
};

// The one export of a UI library.
using GetObjFunction = launcherUIInterface* (*)();
inline constexpr char kGetObjExport[] = "getObj";
