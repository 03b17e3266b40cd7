#include "launcher/logic/clone_list.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <fstream>

#include "launcher/common/strings.h"

std::map<std::string, std::string> readCloneList(const std::wstring& path) {
    std::map<std::string, std::string> checks;
    std::ifstream file(common::toNarrow(path), std::ios::binary);
    if (!file) return checks;
    try {
        boost::property_tree::ptree tree;
        boost::property_tree::read_xml(file, tree);
        for (const auto& [element, entry] : tree.get_child("filelist")) {
            if (element == "<xmlattr>" || element == "<xmlcomment>") continue;
            checks[entry.get<std::string>("<xmlattr>.name", "")] =
                entry.get<std::string>("<xmlattr>.check", "");
        }
    } catch (const boost::property_tree::ptree_error&) {
        checks.clear();  // unreadable, malformed, or no filelist: no check values at all
    }
    return checks;
}
