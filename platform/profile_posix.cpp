#include <algorithm>
#include <cwctype>
#include <optional>
#include <string_view>

#include "platform/encoding.h"
#include "platform/profile.h"
#include "platform/read_file.h"

namespace platform {
namespace {

constexpr char kBlanks[] = " \t\r";
constexpr wchar_t kWideBlanks[] = L" \t\r";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::wstring trim(const std::wstring& text) {
    const auto first = text.find_first_not_of(kWideBlanks);
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(kWideBlanks) - first + 1);
}

// Bytes that are not valid narrow text stand for nothing: such a name matches no name,
// such a value counts as missing.
std::optional<std::wstring> widened(std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    std::wstring wide = wideFromNarrow(bytes);
    if (wide.empty()) return std::nullopt;
    return wide;
}

bool sameName(std::string_view bytes, const std::wstring& name) {
    const auto a = widened(trim(bytes));
    const std::wstring b = trim(name);
    if (!a || a->size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (std::towlower(static_cast<wint_t>((*a)[i])) !=
            std::towlower(static_cast<wint_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::wstring readProfileString(const std::wstring& path, const std::wstring& section,
                               const std::wstring& key, const std::wstring& fallback,
                               std::size_t capacity) {
    const auto content = readWholeFile(path);
    if (!content) return fallback;
    // The lines are split and taken apart as bytes ("[", "]", "=" and blanks are ASCII),
    // so a stray byte spoils only the name or value it sits in.
    const std::string_view text = *content;
    bool inSection = false;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const auto close = line.find(']');
            inSection =
                close != std::string_view::npos && sameName(line.substr(1, close - 1), section);
            continue;
        }
        const auto equals = line.find('=');
        if (!inSection || equals == std::string_view::npos) continue;
        if (!sameName(line.substr(0, equals), key)) continue;
        const auto value = widened(trim(line.substr(equals + 1)));
        if (!value) return fallback;  // the first match wins, even when it is unreadable
        if (capacity == 0) return {};
        return value->size() > capacity - 1 ? value->substr(0, capacity - 1) : *value;
    }
    return fallback;
}

}  // namespace platform
