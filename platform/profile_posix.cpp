#include <cwctype>
#include <fstream>

#include "platform/encoding.h"
#include "platform/profile.h"

namespace platform {
namespace {

std::wstring trim(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t\r");
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t\r") - first + 1);
}

bool sameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::wstring readProfileString(const std::wstring& path, const std::wstring& section,
                               const std::wstring& key, const std::wstring& fallback,
                               std::size_t capacity) {
    std::ifstream file(narrowFromWide(path), std::ios::binary);
    if (!file) return fallback;
    bool inSection = false;
    for (std::string raw; std::getline(file, raw);) {
        const std::wstring line = trim(wideFromNarrow(raw));
        if (line.empty() || line[0] == L';') continue;
        if (line[0] == L'[') {
            const auto close = line.find(L']');
            inSection = close != std::wstring::npos &&
                        sameName(trim(line.substr(1, close - 1)), trim(section));
            continue;
        }
        const auto equals = line.find(L'=');
        if (!inSection || equals == std::wstring::npos) continue;
        if (!sameName(trim(line.substr(0, equals)), trim(key))) continue;
        std::wstring value = trim(line.substr(equals + 1));
        if (capacity == 0) return {};
        if (value.size() > capacity - 1) value.resize(capacity - 1);
        return value;
    }
    return fallback;
}

}  // namespace platform
