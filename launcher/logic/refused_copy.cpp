#include "launcher/logic/refused_copy.h"

#include <charconv>

#include "launcher/config/release_statement.h"
#include "launcher/transfer/http_download.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace logic {

namespace {

constexpr std::string_view kHeader = "quarn refused copy 1";
// Four lines with validators of at most 256 characters each fit well below this.
constexpr std::size_t kLongestRecord = 4096;

// The value of the line `text` starts with when that line is "KEY VALUE"; moves past it.
std::optional<std::string_view> takeLine(std::string_view& text, std::string_view key) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
        line[key.size()] != ' ')
        return std::nullopt;
    text.remove_prefix(end + 1);
    return line.substr(key.size() + 1);
}

bool isLowerHex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

std::string renderRefusedCopy(const RefusedCopy& copy) {
    std::string text = std::string(kHeader) + "\ncheck " + copy.checkDigest + "\nsize " +
                       std::to_string(copy.size) + "\n";
    if (!copy.etag.empty()) text += "etag " + copy.etag + "\n";
    if (!copy.lastModified.empty()) text += "last-modified " + copy.lastModified + "\n";
    return text;
}

std::optional<RefusedCopy> parseRefusedCopy(std::string_view text) {
    if (text.size() > kLongestRecord || text.substr(0, kHeader.size()) != kHeader ||
        text.substr(kHeader.size(), 1) != "\n")
        return std::nullopt;
    text.remove_prefix(kHeader.size() + 1);
    RefusedCopy copy;
    const auto check = takeLine(text, "check");
    const auto size = takeLine(text, "size");
    if (!check || !isLowerHex(*check, 64) || !size || size->empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(size->data(), size->data() + size->size(), copy.size);
    if (error != std::errc() || end != size->data() + size->size()) return std::nullopt;
    copy.checkDigest = *check;
    if (const auto etag = takeLine(text, "etag")) copy.etag = *etag;
    if (const auto modified = takeLine(text, "last-modified")) copy.lastModified = *modified;
    if (!text.empty() || (copy.etag.empty() && copy.lastModified.empty())) return std::nullopt;
    for (const std::string* validator : {&copy.etag, &copy.lastModified})
        if (!validator->empty() && !transfer::usableValidator(*validator)) return std::nullopt;
    return copy;
}

std::optional<RefusedCopy> readRefusedCopy(const std::wstring& path) {
    platform::OpenOutcome outcome{};
    const auto text = platform::readOwnFile(path, kLongestRecord, outcome);
    if (!text) return std::nullopt;
    return parseRefusedCopy(*text);
}

bool writeRefusedCopy(const std::wstring& path, const RefusedCopy& copy) {
    return platform::replaceFileContent(path, renderRefusedCopy(copy));
}

std::string checkValueDigest(const std::string& checkValue) {
    return config::release::sha256Hex(checkValue);
}

}  // namespace logic
