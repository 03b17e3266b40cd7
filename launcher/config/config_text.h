// Reading the launcher's configuration files. Each is parsed byte for byte into a
// narrow property tree and each value is widened on its own, so a byte that is not
// valid narrow text costs only the value it sits in, never the whole file.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <optional>
#include <string>

namespace config {

// The regular file at `path` as an XML or INI tree (default flags of the readers).
// Empty when the file cannot be opened or read (missing, a directory, a FIFO, no
// access, a read error, far too large) or does not parse under the reader's rules.
// Never blocks: a FIFO is refused, not opened for reading.
[[nodiscard]] std::optional<boost::property_tree::ptree> readXmlFile(const std::wstring& path);
[[nodiscard]] std::optional<boost::property_tree::ptree> readIniFile(const std::wstring& path);

// The value at `key` (an ASCII path, "." as separator) as wide text. Empty when the
// key is absent or its bytes are not valid narrow text; an empty value is kept.
std::optional<std::wstring> wideValue(const boost::property_tree::ptree& tree,
                                      const std::string& key);

}  // namespace config
