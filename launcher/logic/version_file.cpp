#include "launcher/logic/version_file.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstdint>
#include <sstream>

#include "launcher/common/paths.h"
#include "launcher/config/config_text.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace logic {

namespace {

namespace pt = boost::property_tree;

constexpr wchar_t kVersionFile[] = L"launcher/version.cfg";
constexpr wchar_t kLegacyFile[] = L"launcher/update.2nd";
constexpr char kVersionPath[] = "info.version.<xmlattr>.value";

}  // namespace

std::optional<int> readVersionFile() {
    const auto tree = config::readXmlFile(common::absolutePath(kVersionFile));
    if (!tree) return std::nullopt;
    const auto version = tree->get_optional<int>(kVersionPath);  // none: missing or not an integer
    if (!version) return std::nullopt;
    return *version;
}

bool writeVersionFile(int version, platform::WriteFailure* failure) {
    std::ostringstream xml;
    try {
        pt::ptree tree;
        tree.put(kVersionPath, version);
        pt::write_xml(xml, tree, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
    } catch (const pt::ptree_error& error) {
        if (failure) *failure = {false, error.what()};
        return false;
    }
    // Never truncate the old file in place: a torn version file would make the next
    // run start again from the legacy version and repeat every step.
    return platform::replaceFileContent(common::absolutePath(kVersionFile), xml.str(), failure);
}

int readLegacyVersion() {
    const auto content = platform::readFileStart(common::absolutePath(kLegacyFile), 6);
    if (!content) return 0;
    // Whatever a short file leaves out keeps the bytes it had, as with a plain read
    // into the integer: first bytes 0-1, then for test installations bytes 2-5.
    std::uint8_t bytes[4] = {};
    content->copy(reinterpret_cast<char*>(bytes), 2, 0);
    if (common::fileExists(common::absolutePath(L"data/test.enc")) && content->size() > 2) {
        content->copy(reinterpret_cast<char*>(bytes), 4, 2);
    }
    const std::uint32_t value =
        bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return static_cast<int>(value);
}

}  // namespace logic
