#include <windows.h>

#include <utility>

#include "platform/held_file_win.h"
#include "platform/read_file.h"
#include "platform/system_path_win.h"

namespace platform {
namespace {

// On Windows the "narrow" path a ReadFile opens by is the UTF-16 text of the name kept
// as bytes, so that DirectoryFiles can join names in one buffer without converting
// them to a code page that may not hold them.
void appendUnits(std::string& bytes, std::wstring_view text) {
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

OpenOutcome outcomeOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return OpenOutcome::fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
            return OpenOutcome::pathNotFound;
        default:
            return OpenOutcome::otherError;
    }
}

HANDLE asHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

ReadFile ReadFile::open(const std::wstring& path, OpenOutcome& outcome) {
    if (path.empty()) {
        outcome = OpenOutcome::fileNotFound;
        return {};
    }
    std::string units;
    appendUnits(units, path);
    return openNarrow(-1, units, outcome);
}

ReadFile ReadFile::openWithoutLink(const std::wstring& path, OpenOutcome& outcome) {
    if (path.empty()) {
        outcome = OpenOutcome::fileNotFound;
        return {};
    }
    std::string units;
    appendUnits(units, path);
    return openNarrow(-1, units, outcome, false);
}

ReadFile ReadFile::openNarrow(std::intptr_t, const std::string& path, OpenOutcome& outcome,
                              bool followLink) {
    std::string terminated = path;
    terminated.append(sizeof(wchar_t), '\0');
    const auto* name = reinterpret_cast<const wchar_t*>(terminated.data());
    std::wstring longName;  // only a long path takes the time to be made full
    if (const std::size_t units = path.size() / sizeof(wchar_t); units >= kPlainPathUnits) {
        longName = systemPath(std::wstring(name, units));
        name = longName.c_str();
    }
    // Without following, a link (any reparse point) is opened itself, and refused below.
    const DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE file = INVALID_HANDLE_VALUE;
    held_file::retryHeld(
        [&] {
            file = CreateFileW(name, GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, flags, nullptr);
            return file != INVALID_HANDLE_VALUE;
        },
        {name});
    if (file == INVALID_HANDLE_VALUE) {
        outcome = outcomeOf(GetLastError());
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD refused =
        FILE_ATTRIBUTE_DIRECTORY | (followLink ? 0 : FILE_ATTRIBUTE_REPARSE_POINT);
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & refused)) {
        CloseHandle(file);
        outcome = OpenOutcome::otherError;
        return {};
    }
    outcome = OpenOutcome::opened;
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return ReadFile(reinterpret_cast<std::intptr_t>(file), size);
}

DirectoryFiles::DirectoryFiles(const std::wstring& directory) {
    // No directory is no base: a relative name would otherwise be opened from the
    // current directory or the drive's root.
    usable_ = !directory.empty();
    if (!usable_) return;
    appendUnits(path_, directory);
    if (directory.back() != L'\\' && directory.back() != L'/') appendUnits(path_, L"\\");
    base_ = path_.size();
}

DirectoryFiles::~DirectoryFiles() = default;

ReadFile DirectoryFiles::open(std::wstring_view relative, OpenOutcome& outcome) {
    path_.resize(base_);
    // A leading separator stays below the directory, as on every platform.
    while (!relative.empty() && (relative.front() == L'/' || relative.front() == L'\\')) {
        relative.remove_prefix(1);
    }
    if (relative.empty()) relative = L".";  // the directory itself, which is no file
    // A drive or a stream name (":") would leave the directory.
    if (!usable_ || relative.find(L':') != std::wstring_view::npos) {
        outcome = OpenOutcome::otherError;
        return {};
    }
    appendUnits(path_, relative);
    return ReadFile::openNarrow(-1, path_, outcome);
}

ReadFile::~ReadFile() {
    close();
}

ReadFile::ReadFile(ReadFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
    }
    return *this;
}

std::int64_t ReadFile::read(void* buffer, std::size_t capacity) {
    if (handle_ == -1) return -1;
    const DWORD chunk = capacity > (1u << 30) ? (1u << 30) : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (!::ReadFile(asHandle(handle_), buffer, chunk, &got, nullptr)) {
        return -1;
    }
    return got;
}

void ReadFile::close() {
    if (handle_ != -1) CloseHandle(asHandle(std::exchange(handle_, -1)));
}

}  // namespace platform
