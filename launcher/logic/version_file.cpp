#include "launcher/logic/version_file.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "platform/replace_file.h"

namespace {

namespace pt = boost::property_tree;

constexpr wchar_t kVersionFile[] = L"launcher/version.cfg";
constexpr wchar_t kLegacyFile[] = L"launcher/update.2nd";
constexpr char kVersionPath[] = "info.version.<xmlattr>.value";

}  // namespace

std::optional<int> readVersionFile() {
    try {
        pt::ptree tree;
        pt::read_xml(common::toNarrow(common::absolutePath(kVersionFile)), tree);
        return tree.get<int>(kVersionPath);
    } catch (const pt::ptree_error&) {
        return std::nullopt;
    }
}

bool writeVersionFile(int version) {
    std::ostringstream xml;
    try {
        pt::ptree tree;
        tree.put(kVersionPath, version);
        pt::write_xml(xml, tree, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
    } catch (const pt::ptree_error&) {
        return false;
    }
    // Never truncate the old file in place: a torn version file would make the next
    // run start again from the legacy version and repeat every step.
    return platform::replaceFileContent(common::absolutePath(kVersionFile), xml.str());
}

int readLegacyVersion() {
    std::ifstream in(common::toNarrow(common::absolutePath(kLegacyFile)), std::ios::binary);
    if (!in) return 0;
    // Whatever a short read leaves out keeps the bytes it had, as with a plain read
    // into the integer.
    std::uint8_t bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), 2);
    if (common::fileExists(common::absolutePath(L"data/test.enc"))) {
        in.clear();
        in.read(reinterpret_cast<char*>(bytes), 4);
    }
    const std::uint32_t value =
        bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return static_cast<int>(value);
}
