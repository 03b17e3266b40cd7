#include "launcher/transfer/file_list.h"

#include <algorithm>
#include <cstring>

#include "launcher/common/strings.h"
#include "platform/encoding.h"
#include "platform/read_file.h"
#include "settings/build_settings.h"

namespace transfer {

namespace file_list {
namespace {

constexpr std::size_t kRecordSize = 16;
// Holds the longest entry the 2-byte length can frame, with room to spare.
constexpr std::size_t kBuffer = std::size_t{128} * 1024;

std::uint32_t little32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// For the log: the name as text, or with every byte outside ASCII shown as "?" when
// it is not valid text.
// A name as text. Our publisher writes names in UTF-8, lists made elsewhere in their
// system's code page: a name that reads as UTF-8 is taken as UTF-8 (another code page's
// text seldom does: its lead bytes are rarely followed by UTF-8's continuation bytes
// alone), any other as text of the list's code page. Empty when it is neither.
std::wstring decodedName(std::string_view name, unsigned codePage) {
    std::wstring wide = platform::wideFromCodePage(name, platform::kUtf8CodePage);
    if (wide.empty() && codePage != platform::kUtf8CodePage)
        wide = platform::wideFromCodePage(name, codePage);
    return wide;
}

std::wstring printable(std::string_view name, unsigned codePage) {
    std::wstring wide = decodedName(name, codePage);
    if (!wide.empty() || name.empty()) return wide;
    for (const char c : name) wide += static_cast<unsigned char>(c) < 0x80 ? wchar_t(c) : L'?';
    return wide;
}

// The bytes of a source, handed out in runs of the length an entry needs.
class Bytes {
public:
    explicit Bytes(const ReadPiece& source) : source_(source), buffer_(kBuffer) {}

    // Makes `count` (at most kBuffer) bytes available at data(); false when the source
    // ends or fails first.
    bool need(std::size_t count) {
        if (end_ - at_ >= count) return true;
        std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
        while (end_ < count) {
            const std::int64_t got = source_(buffer_.data() + end_, buffer_.size() - end_);
            if (got <= 0) {
                failed_ = got < 0;
                return false;
            }
            end_ += static_cast<std::size_t>(got);
        }
        return true;
    }
    const std::uint8_t* data() const { return buffer_.data() + at_; }
    void consume(std::size_t count) { at_ += count; }
    bool failed() const { return failed_; }
    // True when every byte the source gave was consumed.
    bool empty() const { return at_ == end_; }

private:
    const ReadPiece& source_;
    std::vector<std::uint8_t> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool failed_ = false;
};

void refuse(Reading& reading, std::string_view name, unsigned codePage) {
    if (reading.badEntries.size() < kKeptBadEntries)
        reading.badEntries.push_back(printable(name, codePage));
    ++reading.badEntryCount;
}

// listedPath into `path`, whose storage is kept from one entry to the next. False when
// the name is no text (decodedName; `path` is then empty).
bool listedPathInto(std::string_view name, unsigned codePage, std::wstring& path) {
    // The name is a C string in its buffer: it ends at its first zero byte, and that is
    // the path every later rule must judge.
    name = name.substr(0, name.find('\0'));
    // ASCII reads the same in every code page a list is written in; only other names
    // need converting.
    if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
        path.assign(name.begin(), name.end());
    } else {
        path = decodedName(name, codePage);
        if (path.empty()) return false;
    }
    std::replace(path.begin(), path.end(), L'\\', L'/');
    if (const auto at = path.find(L"tha/"); at != std::wstring::npos) path.erase(at, 4);
    return true;
}

}  // namespace

unsigned listCodePage() {
    static const unsigned codePage = settings::kFileListCodePage != 0
                                         ? settings::kFileListCodePage
                                         : platform::systemAnsiCodePage();
    return codePage;
}

std::wstring listedPath(std::string_view name, unsigned codePage) {
    std::wstring path;
    (void)listedPathInto(name, codePage, path);
    return path;
}

bool staysInside(std::wstring_view path) {
    if (path.empty() || path.front() == L'/') return false;
    if (path.size() >= 2 && path[1] == L':') return false;  // a drive: "C:x", "C:/x"
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(L'/', start);
        const std::wstring_view part =
            path.substr(start, end == std::wstring_view::npos ? end : end - start);
        if (part == L"..") return false;
        if (end == std::wstring_view::npos) return true;
        start = end + 1;
    }
}

Reading read(const ReadPiece& source, const std::function<bool()>& running, unsigned codePage) {
    Reading reading;
    Bytes bytes(source);
    std::wstring path;
    for (;;) {
        if (!running()) {
            reading.end = End::stopped;
            break;
        }
        if (!bytes.need(2)) {
            if (bytes.failed()) {
                reading.end = End::readError;
            } else {
                reading.end = bytes.empty() ? End::unmarked : End::cutShort;
            }
            break;
        }
        const std::size_t length = bytes.data()[0] | std::size_t{bytes.data()[1]} << 8;
        if (length == 0) break;  // what follows the terminator is never read
        bytes.consume(2);
        if (!bytes.need(length + kRecordSize)) {
            reading.end = bytes.failed() ? End::readError : End::cutShort;
            break;
        }
        const std::string_view name(reinterpret_cast<const char*>(bytes.data()), length);
        const std::uint8_t* record = bytes.data() + length;
        const bool decoded = length <= kMaxNameLength && listedPathInto(name, codePage, path);
        if (length <= kMaxNameLength && !decoded) ++reading.undecodableCount;
        if (!decoded || !staysInside(path)) {
            refuse(reading, name, codePage);
        } else {
            const FileInfoRecord info{little32(record), little32(record + 4)};
            const auto [at, added] = reading.files.tryEmplace(path, info);
            if (!added) at->second = {info.crc, 0};
        }
        bytes.consume(length + kRecordSize);
    }
    return reading;
}

Reading read(std::span<const std::uint8_t> bytes, const std::function<bool()>& running,
             unsigned codePage) {
    std::size_t at = 0;
    const ReadPiece source = [&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t count = std::min(capacity, bytes.size() - at);
        if (count != 0) std::memcpy(buffer, bytes.data() + at, count);
        at += count;
        return static_cast<std::int64_t>(count);
    };
    return read(source, running, codePage);
}

Reading readFile(const std::wstring& path, const std::function<bool()>& running,
                 unsigned codePage) {
    platform::OpenOutcome outcome{};
    platform::ReadFile file = platform::ReadFile::open(path, outcome);
    if (!file.isOpen()) {
        Reading reading;
        reading.end = End::readError;
        return reading;
    }
    const ReadPiece source = [&](std::uint8_t* buffer, std::size_t capacity) {
        return file.read(buffer, capacity);
    };
    return read(source, running, codePage);
}

}  // namespace file_list

}  // namespace transfer
