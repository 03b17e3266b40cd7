// Reading a configuration file as wide text for the property-tree readers.
#pragma once

#include <optional>
#include <string>

namespace config {

// The whole file at `path`, decoded from the narrow encoding. Empty optional when the
// file cannot be opened or its bytes are not valid narrow text; either way the
// readers treat it as a file they cannot use.
std::optional<std::wstring> readWideText(const std::wstring& path);

}  // namespace config
