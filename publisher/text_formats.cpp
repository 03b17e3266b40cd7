/*
 * Turns clone lists and update steps into the text the launcher parses, and reads step lists back
 * from INI text or from plain lines. Both renderers fill a Boost property tree, let the library
 * write it out, and hand over the text only once everything has passed. Steps go through checkStep
 * before they enter the tree, because the INI format used here has no escaping that could carry a
 * line break or outer blanks. A failure returns false and leaves its reason in `error`.
 */
#include "publisher/text_formats.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <charconv>
#include <set>
#include <sstream>

namespace pt = boost::property_tree;

namespace publisher {

namespace {

bool cleanValue(const std::string& value) {
    // A break would end the INI line early and turn the rest of the value into a line of its own.
    if (value.find_first_of("\r\n") != std::string::npos) return false;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // Empty passes, since subfileurl may be left out, and must be tested before front() and
    // back(), which need a character. "a b" passes, "a " does not.
    return value.empty() || (!blank(value.front()) && !blank(value.back()));
}

// The launcher names its local copy after the text behind the last separator.
bool hasFileName(const std::string& url) {
    // "steps/a.zip" has its slash at 5, and 6 is below the size 11; "steps/" fails because 6 is
    // not below 6. Without the npos test, npos + 1 would wrap to 0 and let a bare file name
    // through.
    const auto slash = url.find_last_of("/\\");
    return slash != std::string::npos && slash + 1 < url.size();
}

std::string stepError(const Step& step, const std::string& what) {
    return "step " + std::to_string(step.version) + ": " + what;
}

// `seen` lives for one rendering and gains the version here, so a repeat is caught at its second
// step. In `return error = text, false` the comma operator stores the reason first, then yields
// false.
[[nodiscard]] bool checkStep(const Step& step, std::set<int>& seen, std::string& error) {
    if (step.version < 1) return error = stepError(step, "version must be 1 or more"), false;
    if (!seen.insert(step.version).second)
        return error = stepError(step, "version given twice"), false;
    for (const auto* value : {&step.torrenturl, &step.fileurl, &step.validation, &step.subfileurl})
        if (!cleanValue(*value))
            return error = stepError(step, "value with a line break or outer blanks"), false;
    if (!hasFileName(step.torrenturl) || !hasFileName(step.fileurl))
        return error = stepError(step,
                                 "torrenturl and fileurl need a folder and a file name, "
                                 "as in \"torrents/step.torrent\""),
               false;
    if (step.validation.empty()) return error = stepError(step, "no check value"), false;
    return true;
}

}  // namespace

bool renderLauncherCfg(const std::vector<CloneEntry>& entries, std::string& xml,
                       std::string& error) {
    pt::ptree list;
    std::set<std::string> names;
    for (const auto& entry : entries) {
        // The empty test comes first because front() needs a character.
        if (entry.name.empty() || entry.name.front() != '/')
            return error = "clone entry \"" + entry.name + "\" must start with \"/\"", false;
        if (!names.insert(entry.name).second)
            return error = "clone entry \"" + entry.name + "\" given twice", false;
        pt::ptree file;
        file.put("<xmlattr>.name", entry.name);
        file.put("<xmlattr>.check", entry.check);
        // add_child appends even when the key exists, so the list keeps one "file" element per
        // entry.
        list.add_child("file", file);
    }
    pt::ptree root;
    root.add_child("filelist", list);
    std::ostringstream out;
    pt::write_xml(out, root, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
    xml = out.str();
    return true;
}

bool renderUrlInfo(const std::vector<Step>& steps, std::string& ini, std::string& error) {
    std::set<int> seen;
    pt::ptree root;
    root.put("updateinfo.updateindex", steps.size());
    int number = 0;
    for (const auto& step : steps) {
        if (!checkStep(step, seen, error)) return false;
        pt::ptree section;
        section.put("version", step.version);
        section.put("torrenturl", step.torrenturl);
        section.put("fileurl", step.fileurl);
        section.put("subfileurl", step.subfileurl);
        section.put("validation", step.validation);
        // Sections are named by position, not by version: steps with versions 3 and 7 become [1]
        // and [2], matching the count in updateindex.
        root.add_child(pt::ptree::path_type(std::to_string(++number), '\0'), section);
    }
    std::ostringstream out;
    try {
        pt::write_ini(out, root);
    } catch (const pt::ini_parser_error& e) {
        return error = e.what(), false;
    }
    ini = out.str();
    return true;
}

bool readUrlInfo(const std::string& ini, std::vector<Step>& steps, std::string& error) {
    steps.clear();
    pt::ptree root;
    try {
        std::istringstream in(ini);
        pt::read_ini(in, root);
        // A missing key, a value that is not a number and a syntax error all throw types derived
        // from ptree_error, so the one catch below covers them.
        const int count = root.get<int>("updateinfo.updateindex");
        if (count < 0) return error = "updateindex is negative", false;
        for (int number = 1; number <= count; ++number) {
            // A count larger than the sections present throws here, with the earlier steps already
            // in `steps`.
            const auto& section =
                root.get_child(pt::ptree::path_type(std::to_string(number), '\0'));
            Step step;
            step.version = section.get<int>("version");
            step.torrenturl = section.get<std::string>("torrenturl");
            step.fileurl = section.get<std::string>("fileurl");
            step.validation = section.get<std::string>("validation");
            step.subfileurl = section.get<std::string>("subfileurl", "");
            steps.push_back(std::move(step));
        }
    } catch (const pt::ptree_error& e) {
        return error = e.what(), false;
    }
    return true;
}

// Appends to `steps` without clearing it, so after a false result the steps of the lines before
// the bad one are still there.
bool parseSteps(std::istream& in, std::vector<Step>& steps, std::string& error) {
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        std::string version;
        if (!(fields >> version) || version.front() == '#') continue;
        Step step;
        const auto [end, ec] =
            std::from_chars(version.data(), version.data() + version.size(), step.version);
        // from_chars stops at the first character that is not a digit, so "7x" parses as 7 but
        // leaves `end` short of the text. A number too large for int shows in `ec`.
        if (ec != std::errc() || end != version.data() + version.size() ||
            !(fields >> step.torrenturl >> step.fileurl >> step.validation)) {
            error = "line " + std::to_string(lineNumber) +
                    ": expected VERSION TORRENTURL FILEURL VALIDATION [SUBFILEURL]";
            return false;
        }
        // When the optional field is absent this read fails, and the stream stays failed, so the
        // read of `extra` below fails as well and the line is accepted.
        fields >> step.subfileurl;
        std::string extra;
        if (fields >> extra) {
            error = "line " + std::to_string(lineNumber) + ": unexpected \"" + extra + "\"";
            return false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

}  // namespace publisher
