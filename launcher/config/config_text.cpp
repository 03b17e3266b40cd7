#include "launcher/config/config_text.h"

#include <fstream>
#include <iterator>

#include "launcher/common/strings.h"

namespace config {

std::optional<std::wstring> readWideText(const std::wstring& path) {
    std::ifstream in(common::toNarrow(path), std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    std::wstring text = common::toWide(bytes);
    if (text.empty() && !bytes.empty()) return std::nullopt;
    return text;
}

}  // namespace config
