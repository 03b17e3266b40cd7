#include "launcher/config/config_text.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <locale>
#include <sstream>

#include "launcher/common/strings.h"
#include "platform/read_file.h"

namespace config {
namespace {

namespace pt = boost::property_tree;

// Boost's file-name overloads open with an ifstream, which blocks on a FIFO and throws
// a stream error on a directory: the bytes are read here and parsed from memory.
template <typename Parse>
std::optional<pt::ptree> parseFile(const std::wstring& path, Parse parse) {
    const auto bytes = platform::readWholeFile(path);
    if (!bytes) return std::nullopt;
    try {
        std::istringstream stream(*bytes);
        // The INI reader trims with the stream's locale: blanks are the ASCII ones.
        stream.imbue(std::locale::classic());
        pt::ptree tree;
        parse(stream, tree);
        return tree;
    } catch (const pt::ptree_error&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<pt::ptree> readXmlFile(const std::wstring& path) {
    return parseFile(path, [](std::istream& in, pt::ptree& tree) { pt::read_xml(in, tree); });
}

std::optional<pt::ptree> readIniFile(const std::wstring& path) {
    return parseFile(path, [](std::istream& in, pt::ptree& tree) { pt::read_ini(in, tree); });
}

std::optional<std::wstring> wideValue(const pt::ptree& tree, const std::string& key) {
    const auto bytes = tree.get_optional<std::string>(key);
    if (!bytes) return std::nullopt;
    std::wstring wide = common::toWide(*bytes);
    if (wide.empty() && !bytes->empty()) return std::nullopt;  // not valid narrow text
    return wide;
}

}  // namespace config
