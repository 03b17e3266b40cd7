/*
 * Checks the rendered launcher files by parsing them again with Boost's own XML and INI readers,
 * so the tests judge what a reader gets and not the exact layout. The refusal tests start from
 * valid input and break one rule at a time, which ties each failure to that rule. The line parser
 * is tested on text in memory, including the line number it reports.
 */
#include "publisher/text_formats.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "publisher/test_support.h"

namespace publisher {
namespace {

namespace pt = boost::property_tree;

// The second check value holds "&" and a quote, which come back intact only if the writer escapes
// them inside the attribute.
TEST(LauncherCfgTest, ReadsBackAsTheLauncherReadsIt) {
    std::string xml, error;
    ASSERT_TRUE(
        renderLauncherCfg({{"/quarn.exe", "AbC+/=="}, {"/Bin/tool.bin", "x&y\"z"}}, xml, error));
    std::istringstream in(xml);
    pt::ptree tree;
    pt::read_xml(in, tree);
    std::map<std::string, std::string> table;
    for (const auto& [element, entry] : tree.get_child("filelist"))
        table[entry.get<std::string>("<xmlattr>.name", "")] =
            entry.get<std::string>("<xmlattr>.check", "");
    EXPECT_EQ(table, (std::map<std::string, std::string>{{"/quarn.exe", "AbC+/=="},
                                                         {"/Bin/tool.bin", "x&y\"z"}}));
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);

    EXPECT_FALSE(renderLauncherCfg({{"quarn.exe", "c"}}, xml, error));  // never matched
    EXPECT_FALSE(renderLauncherCfg({{"/quarn.exe", "c"}, {"/quarn.exe", "d"}}, xml, error));
}

// Builds a step that passes the checks for a version of 1 or more; step(7) gives
// "torrents/step_7.torrent" and "steps/step_7.zip".
Step step(int version, std::string name = "") {
    if (name.empty()) name = "step_" + std::to_string(version);
    return {version, "torrents/" + name + ".torrent", "steps/" + name + ".zip", "QUJD", ""};
}

// Versions 3 and 7 differ from the section numbers 1 and 2, so mixing up position and version
// would show.
TEST(UrlInfoTest, ReadsBackWithTheIniReader) {
    std::string ini, error;
    Step second = step(7);
    second.subfileurl = "extra/sub.zip";
    ASSERT_TRUE(renderUrlInfo({step(3), second}, ini, error)) << error;
    std::istringstream in(ini);
    pt::ptree tree;
    pt::read_ini(in, tree);  // throws on duplicates and syntax errors
    EXPECT_EQ(tree.get<int>("updateinfo.updateindex"), 2);
    EXPECT_EQ(tree.get<int>(pt::ptree::path_type("1.version", '.')), 3);
    EXPECT_EQ(tree.get<int>("2.version"), 7);
    EXPECT_EQ(tree.get<std::string>("2.torrenturl"), "torrents/step_7.torrent");
    EXPECT_EQ(tree.get<std::string>("2.fileurl"), "steps/step_7.zip");
    EXPECT_EQ(tree.get<std::string>("2.subfileurl"), "extra/sub.zip");
    EXPECT_EQ(tree.get<std::string>("2.validation"), "QUJD");
}

TEST(UrlInfoTest, StepsTheLauncherWouldMisreadAreRefused) {
    // Applies one change to a valid step and returns the changed copy.
    const auto with = [](auto change) {
        Step s = step(1);
        change(s);
        return s;
    };
    // The two steps of version 2 have different names, so the version is all they share.
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"version 0", {step(0)}},
        {"same version twice", {step(2, "a"), step(2, "b")}},
        {"no folder in torrenturl", {with([](Step& s) { s.torrenturl = "step.torrent"; })}},
        {"no file name in fileurl", {with([](Step& s) { s.fileurl = "steps/"; })}},
        {"line break", {with([](Step& s) { s.validation = "QU\nJD"; })}},
        {"outer blank", {with([](Step& s) { s.fileurl = "steps/a.zip "; })}},
        {"no check value", {with([](Step& s) { s.validation.clear(); })}},
    };
    for (const auto& c : cases) {
        std::string ini, error;
        EXPECT_FALSE(renderUrlInfo(c.steps, ini, error)) << c.what;
        // A refusal without a reason would leave the user with nothing to act on.
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// Covers a comment, an empty line, a CRLF ending, which must not end up in the check value, and a
// tab as separator.
TEST(UrlInfoTest, StepListLines) {
    std::istringstream good(
        "# version torrent archive check\n"
        "\n"
        "1 torrents/a.torrent steps/a.zip QUJD\r\n"
        "2\ttorrents/b.torrent steps/b.zip RUZH extra/b.zip\n");
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(parseSteps(good, steps, error)) << error;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].validation, "QUJD");
    EXPECT_EQ(steps[1].subfileurl, "extra/b.zip");

    // In turn: a version that is not a number, missing fields, and a sixth field after the
    // optional fifth. The repeated version 1 plays no part, since parseSteps does not compare
    // versions.
    for (const char* bad : {"x torrents/a.torrent steps/a.zip QUJD\n", "1 torrents/a.torrent\n",
                            "1 t/a t/b c d extra\n"}) {
        std::istringstream in(std::string("1 t/a t/b c\n") + bad);
        // parseSteps appends, so the steps of the previous round are dropped here.
        steps.clear();
        EXPECT_FALSE(parseSteps(in, steps, error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace publisher
