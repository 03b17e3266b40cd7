#include "launcher/transfer/file_list.h"

#include <algorithm>

#include "launcher/common/strings.h"

namespace file_list {
namespace {

constexpr std::size_t kRecordSize = 16;

std::uint32_t little32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// For the log: the name as text, or with every byte outside ASCII shown as "?" when
// it is not valid text.
std::wstring printable(std::string_view name) {
    std::wstring wide = common::toWide(std::string(name));
    if (!wide.empty() || name.empty()) return wide;
    for (const char c : name) wide += static_cast<unsigned char>(c) < 0x80 ? wchar_t(c) : L'?';
    return wide;
}

}  // namespace

std::wstring listedPath(std::string_view name) {
    // The name is a C string in its buffer: it ends at its first zero byte, and that is
    // the path every later rule must judge.
    std::string slashed(name.substr(0, name.find('\0')));
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::wstring path = common::toWide(slashed);
    if (const auto at = path.find(L"tha/"); at != std::wstring::npos) path.erase(at, 4);
    return path;
}

bool staysInside(const std::wstring& path) {
    if (path.empty() || path.front() == L'/') return false;
    if (path.size() >= 2 && path[1] == L':') return false;  // a drive: "C:x", "C:/x"
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(L'/', start);
        const std::wstring_view part =
            std::wstring_view(path).substr(start, end == std::wstring::npos ? end : end - start);
        if (part == L"..") return false;
        if (end == std::wstring::npos) return true;
        start = end + 1;
    }
}

Reading read(std::span<const std::uint8_t> bytes, const std::function<bool()>& running) {
    Reading reading;
    std::size_t at = 0;
    while (at < bytes.size() && running()) {
        if (bytes.size() - at < 2) {
            reading.badEntries.emplace_back();  // a lone byte: a length cut short
            break;
        }
        const std::size_t length = bytes[at] | std::size_t{bytes[at + 1]} << 8;
        if (length == 0) break;
        at += 2;
        const auto* nameStart = reinterpret_cast<const char*>(bytes.data() + at);
        const std::size_t nameAvailable = std::min(length, bytes.size() - at);
        const std::string_view name(nameStart, nameAvailable);
        if (bytes.size() - at < length + kRecordSize) {
            reading.badEntries.push_back(printable(name));  // cut short: nothing follows
            break;
        }
        const std::uint8_t* record = bytes.data() + at + length;
        at += length + kRecordSize;

        const std::wstring path = listedPath(name);
        if (length > kMaxNameLength || !staysInside(path)) {
            reading.badEntries.push_back(printable(name));
            continue;
        }
        FileInfoRecord info{little32(record), little32(record + 4)};
        if (reading.files.contains(path)) info.size = 0;
        reading.files[path] = info;
    }
    return reading;
}

}  // namespace file_list
