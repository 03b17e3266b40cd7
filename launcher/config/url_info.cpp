/*
 * Turns an INI list of update steps into one UpdateEntry per step. Both public readers only choose
 * where the bytes come from; stepsOf applies the same rules to either source. It works in two
 * passes: the INI reader hands over keys one at a time and they are filed by step number, then
 * records are built for steps 1 to updateindex. The second pass has to wait for the end of the
 * list, because updateindex may stand after the step sections.
 */
#include "launcher/config/url_info.h"

#include <charconv>
#include <unordered_map>

#include "launcher/common/strings.h"
#include "launcher/config/ini_stream.h"

namespace config {

namespace {

// Text of nothing but blanks gives an empty string, which iniInteger then answers with its
// fallback.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The values of one step section, as bytes.
struct StepValues {
    std::optional<std::string> version, torrenturl, fileurl, subfileurl, validation;

    // The match is case-sensitive. A null result means the key is none of the five, and the caller
    // skips it without refusing the list.
    std::optional<std::string>* slot(std::string_view key) {
        if (key == "version") return &version;
        if (key == "torrenturl") return &torrenturl;
        if (key == "fileurl") return &fileurl;
        if (key == "subfileurl") return &subfileurl;
        if (key == "validation") return &validation;
        return nullptr;
    }
};

// The step a section name is the "%d" of: decimal, no sign, no leading zero; 0 when it
// names none of the steps a list may have.
int stepOf(const std::string& section) {
    // Six characters are enough for the largest step, 100000. Refusing a leading zero keeps "1"
    // and "01" from both filling step 1.
    if (section.empty() || section.size() > 6 || section.front() == '0') return 0;
    int step = 0;
    const auto [stop, error] =
        std::from_chars(section.data(), section.data() + section.size(), step);
    // from_chars stops quietly at the first character it cannot use: "12a" parses as 12 but leaves
    // stop before the end, so it names no step. It also takes a minus sign, which the step > 0
    // test turns away.
    const bool whole = error == std::errc() && stop == section.data() + section.size();
    return whole && step > 0 && step <= kMaxUpdateSteps ? step : 0;
}

// A value whose bytes are not valid text counts as missing: the empty default.
std::wstring text(const std::optional<std::string>& bytes) {
    return bytes ? common::toWide(*bytes) : std::wstring();
}

std::string describe(const config::IniOutcome& outcome) {
    const std::string line = "line " + std::to_string(outcome.line);
    switch (outcome.status) {
        case config::IniStatus::ok:
            return {};
        case config::IniStatus::unreadable:
            return "it cannot be read";
        case config::IniStatus::malformed:
            return outcome.line == 0 ? "it names a section or a key twice"
                                     : line + " breaks the INI rules";
        case config::IniStatus::lineTooLong:
            return line + " is longer than " + std::to_string(kMaxUrlInfoLine) + " bytes";
        case config::IniStatus::tooLarge:
            return "it is larger than " + std::to_string(kMaxUrlInfoSize) + " bytes";
        case config::IniStatus::stopped:
            return "the launcher is closing";
    }
    return {};
}

}  // namespace

int iniInteger(const std::string& text, int fallback) {
    const std::string value = trimmed(text);
    const char* begin = value.data();
    const char* end = begin + value.size();
    if (begin != end && *begin == '+') {  // from_chars takes "-" but not "+"
        ++begin;
        // Without this test "+-5" would pass, since from_chars would see only "-5".
        if (begin != end && *begin == '-') return fallback;
    }
    int result = 0;
    const auto [stop, error] = std::from_chars(begin, end, result);
    // "2147483648" fails with a range error and "1x" with text left over; both give the fallback.
    return error == std::errc() && stop == end && begin != end ? result : fallback;
}

namespace {

// The steps of the list `source` reads, under the rules of readUrlInfo.
std::optional<std::vector<UpdateEntry>> stepsOf(const config::IniSource& source,
                                                std::string* problem,
                                                const std::function<bool()>& running) {
    std::string index;
    std::unordered_map<int, StepValues> sections;
    // Runs once for each key and copies the value into strings of its own. Keys that stand before
    // any section belong to no step and are dropped.
    const auto keep = [&](const config::IniKey& key) {
        if (!key.section) return;
        if (*key.section == "updateinfo") {
            if (key.key == "updateindex") index.assign(key.value);
        } else if (const int step = stepOf(*key.section); step != 0) {
            if (auto* slot = sections[step].slot(key.key)) slot->emplace(key.value);
        }
    };
    const config::IniOutcome outcome =
        config::readIniKeys(source, {kMaxUrlInfoLine, kMaxUrlInfoSize}, keep, running);
    // Whatever was collected before the failure is discarded, so a caller never gets part of a
    // list.
    if (outcome.status != config::IniStatus::ok) {
        if (problem) *problem = describe(outcome);
        return std::nullopt;
    }
    // A missing or unreadable updateindex counts as 0, which is a valid list without steps.
    const int steps = iniInteger(index, 0);
    if (steps > kMaxUpdateSteps) {
        if (problem) *problem = "updateindex " + index + " is more steps than any list has";
        return std::nullopt;
    }

    std::vector<UpdateEntry> entries;
    // A negative count cast to size_t would ask for an enormous block, so -4 reserves nothing and
    // the loop below does not run.
    entries.reserve(steps > 0 ? static_cast<std::size_t>(steps) : 0);
    // Goes by number, not by the order of sections in the list. A step without a section still
    // gets a record, which keeps step n at index n - 1.
    for (int step = 1; step <= steps; ++step) {
        UpdateEntry entry;
        if (const auto found = sections.find(step); found != sections.end()) {
            const StepValues& values = found->second;
            entry.version = iniInteger(values.version.value_or(""), 0);
            entry.torrenturl = text(values.torrenturl);
            entry.fileurl = text(values.fileurl);
            entry.subfileurl = text(values.subfileurl);
            entry.validation = text(values.validation);
            // This ends the life of `values`, so it must stay after the last use of it.
            sections.erase(found);  // its bytes are not needed twice
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

std::optional<std::vector<UpdateEntry>> readUrlInfo(const std::string& path, std::string* problem,
                                                    const std::function<bool()>& running) {
    return stepsOf(config::iniFileSource(common::toWide(path)), problem, running);
}

std::optional<std::vector<UpdateEntry>> readUrlInfoText(std::string_view list, std::string* problem,
                                                        const std::function<bool()>& running) {
    return stepsOf(config::iniTextSource(list), problem, running);
}

}  // namespace config
