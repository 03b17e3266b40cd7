#include "launcher/logic/clone_list.h"

#include "launcher/config/config_text.h"

namespace logic {

std::map<std::string, std::string> readCloneList(const std::wstring& path) {
    std::map<std::string, std::string> checks;
    const auto tree = config::readXmlFile(path);
    if (!tree) return checks;  // missing, unreadable, not a regular file, malformed
    try {
        for (const auto& [element, entry] : tree->get_child("filelist")) {
            if (element == "<xmlattr>" || element == "<xmlcomment>") continue;
            checks[entry.get<std::string>("<xmlattr>.name", "")] =
                entry.get<std::string>("<xmlattr>.check", "");
        }
    } catch (const boost::property_tree::ptree_error&) {
        checks.clear();  // no filelist: no check values at all
    }
    return checks;
}

}  // namespace logic
