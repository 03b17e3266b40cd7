// The file integrity check: fetches the server's list of installed files with their
// sizes and CRC registers, examines every listed file and downloads the bad ones again.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/transfer/download_limit.h"
#include "launcher/transfer/http_download.h"
#include "launcher/transfer/repair_check.h"
#include "launcher/transfer/unpack.h"
#include "launcher/transfer/url_pair.h"

namespace ui_bridge {
class InterfaceHandler;
struct Activity;
}  // namespace ui_bridge

namespace transfer {

// Everything a check uses, handed in by whoever starts it. The callables are called
// from the check's own thread, except `running`, which the check's worker threads
// also ask; everything referred to must outlive the check.
struct FileCheckContext {
    ui_bridge::InterfaceHandler& ui;
    // False once the launcher is shutting down; the check then stops examining.
    std::function<bool()> running;
    // Absolute, without a trailing "/"; every listed path is below it.
    std::wstring installDirectory;
    FileListMask mask;
    // Addresses of the packed list, for the suffix "FileInfo.dat".
    std::function<UrlPair(const std::wstring& suffix)> listAddresses;
    // Address of one file to repair, for its installation-relative path.
    std::function<std::wstring(const std::wstring& relativePath)> repairAddress;
    // Downloads to a local path, at most what `limit` allows; true when the file arrived
    // whole, and only then is the file at `path` replaced.
    std::function<bool(const UrlPair& addresses, const std::wstring& path,
                       transfer::SizeLimit limit)>
        downloadFromPair;
    // A repair: as downloadFromPair, and `beforePlacing` decides whether the whole
    // download may take the file's place; `progress` hears the bytes as they arrive.
    std::function<bool(const std::wstring& address, const std::wstring& path,
                       transfer::SizeLimit limit, const BeforePlacing& beforePlacing,
                       const DownloadProgress& progress)>
        downloadFile;
    // Whether the packed list downloaded to `path` may be used (the publisher's release
    // statement states it); logs why not. Unset: every list is used.
    std::function<bool(const std::wstring& path)> acceptList{};
    // The publisher's records of the files found bad, asked once before the first repair
    // with every bad path: each repair must be exactly what its record says, and a path
    // without one is not fetched. Nothing (the reason logged) when no record can be had:
    // then nothing is repaired. Unset: a repair must match the file list's size and CRC
    // register, which anyone can forge and which only catches a damaged answer.
    std::function<std::optional<PublishedFiles>(const std::vector<std::wstring>& paths)>
        publishedFiles{};
    // Hears how the repairs go (files and bytes), for a UI that can show it. Unset: no one.
    std::function<void(const ui_bridge::Activity&)> showActivity{};
    // Pause between unpacking the list and reading it.
    std::chrono::milliseconds listPause{500};
    // Threads examining files at once; 0 chooses from the processor count.
    unsigned workers = 0;
    // Code page of the names in the list; 0: file_list::listCodePage().
    unsigned listCodePage = 0;
};

// Runs one check to its end, reporting through `context.ui`. Listed paths that would
// lead outside the installation directory are logged as bad entries and left alone.
void fileCheckProc(const FileCheckContext& context);

namespace file_check {
// Log texts, each followed by a relative path or a count.
inline constexpr wchar_t kNotFound[] = L"File not found : ";
inline constexpr wchar_t kOtherError[] = L"File other error : ";
inline constexpr wchar_t kInvalidSize[] = L"File invalid size : ";
inline constexpr wchar_t kCrcError[] = L"File crc error : ";
inline constexpr wchar_t kBadEntry[] = L"File bad entry : ";
inline constexpr wchar_t kRepaired[] = L"file update : ";
inline constexpr wchar_t kRepairFailed[] = L"updafe fail : ";
// Followed by the path and the reason: the download arrived but is not the file.
inline constexpr wchar_t kRepairRefused[] = L"repair refused : ";
inline constexpr wchar_t kTotalCount[] = L"total count : ";
// The list as downloaded and as unpacked, relative to the installation.
inline constexpr wchar_t kPackedList[] = L"launcher/FileInfo.dat";
inline constexpr wchar_t kUnpackedList[] = L"launcher/FileInfo.dat.quarn";
inline constexpr wchar_t kListName[] = L"FileInfo.dat";
}  // namespace file_check

}  // namespace transfer
