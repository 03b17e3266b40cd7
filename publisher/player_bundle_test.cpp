#include "publisher/player_bundle.h"

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "publisher/test_support.h"

namespace publisher {
namespace {

namespace pt = boost::property_tree;

TEST(PlayerBundleTest, ConfigurationReadsBackAsTheLauncherReadsIt) {
    std::istringstream update(
        renderUpdateCfg("http://a.example:8080/?x=1&y=\"2\"", "https://b.example", "TH"));
    pt::ptree tree;
    pt::read_xml(update, tree);
    EXPECT_EQ(tree.get<std::string>("info.<xmlattr>.code"), "TH");
    EXPECT_EQ(tree.get<std::string>("info.first.<xmlattr>.value"),
              "http://a.example:8080/?x=1&y=\"2\"");
    EXPECT_EQ(tree.get<std::string>("info.second.<xmlattr>.value"), "https://b.example");
    std::istringstream version(renderVersionCfg(0));
    pt::read_xml(version, tree);
    EXPECT_EQ(tree.get<int>("info.version.<xmlattr>.value"), 0);
}

}  // namespace
}  // namespace publisher
