/*
 * Compares the streaming reader with Boost's property-tree reader on the same texts, then checks
 * what the tree reader has no say in: the limits, the reported line and duplicates among thousands
 * of names. keys() writes the text to a file in the sandbox and reads it back through the path
 * overload, and treeKeys() parses it from memory. Both give a list of the same form, or nothing
 * for a refused text, so the results can be compared directly.
 */
#include "launcher/config/ini_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/property_tree/ini_parser.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace config {

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

// Small enough for short texts to reach: lines of 64 bytes, files of 4096.
constexpr config::IniLimits kLimits{64, 4096};

class IniStream : public ::testing::Test {
protected:
    // Every key as "section.key=value" ("key=value" before the first section), or
    // nothing when the file is refused.
    std::optional<std::vector<std::string>> keys(const std::string& text,
                                                 config::IniStatus* status = nullptr,
                                                 const config::IniLimits& limits = kLimits) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before it is read.
        std::ofstream(path, std::ios::binary) << text;
        std::vector<std::string> seen;
        const auto outcome = config::readIniKeys(
            widePath(path), limits,
            [&](const config::IniKey& key) {
                seen.push_back((key.section ? *key.section + "." : "") + std::string(key.key) +
                               "=" + std::string(key.value));
            },
            {});
        if (status) *status = outcome.status;
        if (outcome.status != config::IniStatus::ok) return std::nullopt;
        return seen;
    }

    // What the tree reader makes of the same text, in the same form.
    static std::optional<std::vector<std::string>> treeKeys(const std::string& text) {
        std::istringstream in(text);
        in.imbue(std::locale::classic());
        pt::ptree tree;
        try {
            pt::read_ini(in, tree);
        } catch (const pt::ptree_error&) {
            return std::nullopt;
        }
        std::vector<std::string> seen;
        for (const auto& [name, child] : tree) {
            // A node without children is a root key, since the tree reader drops sections that
            // have no keys.
            if (child.empty()) seen.push_back(name + "=" + child.data());
            for (const auto& [key, value] : child)
                seen.push_back(name + "." + key + "=" + value.data());
        }
        return seen;
    }

    // Must stay above `path`, which is initialized from it.
    Sandbox sandbox{"ini_stream_test"};
    const fs::path path = sandbox / "update.cfg";
};

TEST_F(IniStream, AcceptsAndRefusesExactlyWhatTheTreeReaderDoes) {
    const char* const texts[] = {
        "",
        "\n\n",
        "[a]\nk=v\n",
        "  [ a ] trailing\n  k  =  v  \r\n",
        "; comment\n# comment\n[a]\nk=\n",
        "root=1\n[a]\nk=v\n",
        "root=1\nroot=2\n",
        "root=1\n[root]\nk=v\n",
        "[a]\nk=1\n[b]\nk=2\n",
        "[a]\nk=1\nk=2\n",
        "[a]\nk=1\n[a]\nj=2\n",
        "[a]\n[a]\nk=1\n",  // the first [a] had no key: dropped, no duplicate
        "[a]\nk=1\n[a]\n",  // checked when it opens, though it stays empty
        "[a]\n[b]\n[a]\nk=1\n",
        "[a]\nk=1\n[b]\n[b]\nk=2\n[a]\nj=1\n",
        "[a]\nno equals sign\n",
        "[a]\n=value\n",
        "[a\nk=v\n",
        "[]\nk=v\n[]\nj=w\n",
        "[a]\nk=v=w\n",
        "[a]\nk = v\nK = w\n",  // names are case-sensitive
        "[a]\nk=v",             // no line end at the end
        "[a]\n\x0b k=v\f\n",
        std::string("[a]\nk=v\0w\n", 11).c_str(),
    };
    for (const std::string text : texts) {
        // Two refusals are equal as well, so this compares acceptance, keys, values and their
        // order at once.
        EXPECT_EQ(keys(text), treeKeys(text)) << text;
    }
}

TEST_F(IniStream, RefusesLongLinesAndLargeFilesAndSaysWhere) {
    config::IniStatus status{};
    EXPECT_TRUE(keys("[a]\nk=" + std::string(62, 'v') + "\n"));  // 64 bytes: the limit
    EXPECT_FALSE(keys("[a]\nk=" + std::string(63, 'v') + "\n", &status));
    EXPECT_EQ(status, config::IniStatus::lineTooLong);
    // Takes the other way to the same status: 102 bytes are pending without a line end, while the
    // 65-byte line above is found whole and then measured.
    EXPECT_FALSE(keys("[a]\nk=" + std::string(100, 'v'), &status));  // no line end at all
    EXPECT_EQ(status, config::IniStatus::lineTooLong);

    // Each line is legal by itself, so only the size can refuse the file: 129 lines of 32 bytes
    // make 4128.
    std::string many;
    while (many.size() <= kLimits.maxSize) many += "; a comment line of some length\n";
    EXPECT_FALSE(keys(many, &status));
    EXPECT_EQ(status, config::IniStatus::tooLarge);

    std::ofstream(path, std::ios::binary) << "[a]\nk=1\n\nnothing\n";
    const auto outcome = config::readIniKeys(widePath(path), kLimits, {}, {});
    EXPECT_EQ(outcome.status, config::IniStatus::malformed);
    EXPECT_EQ(outcome.line, 4u);
}

TEST_F(IniStream, DuplicatesAmongManyNamesAreFound) {
    std::string text;
    // Every section repeats the keys k and j, which must not count as duplicates across sections.
    // The text has 9000 lines, about 47 KB, so it needs a larger size limit than kLimits.
    for (int i = 0; i < 3000; ++i) text += "[s" + std::to_string(i) + "]\nk=1\nj=2\n";
    const config::IniLimits roomy{64, 1 << 20};
    ASSERT_TRUE(keys(text, nullptr, roomy));
    // The repeated section stands far from its first use, so it is found only if all names are
    // remembered to the end.
    EXPECT_FALSE(keys(text + "[s1234]\nk=3\n", nullptr, roomy));
    EXPECT_FALSE(keys(text + "[t]\nk=3\nk=4\n", nullptr, roomy));
}

}  // namespace

}  // namespace config
