#include "launcher/logic/published_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "launcher/config/file_manifest.h"
#include "tests/support/sandbox.h"
#include "tests/support/wide_path.h"

namespace logic {

namespace {

using config::manifest::Entry;

const std::string kDigest = config::release::sha256Hex("client");

// Only the records of the paths asked for come back, under the launcher's wide paths, and
// only from a manifest that is byte for byte the one the statement states.
TEST(PublishedFiles, RecordsOfTheAskedPathsComeOnlyFromTheStatedManifest) {
    Sandbox sandbox{"published_files_test"};
    const std::vector<Entry> entries = {
        {"Bin/x64/QuarnMain.exe", {6, kDigest}, 0755},
        {"data/\xEA\xB2\x8C\xEC\x9E\x84.dat", {1, kDigest}, 0644},
        {"data/other.dat", {2, kDigest}, 0600},
    };
    const std::string packed = config::manifest::pack(config::manifest::renderText(4, entries));
    const config::release::StatedFile stated{packed.size(), config::release::sha256Hex(packed)};
    const auto served = [&](const std::string& bytes) {
        const auto path = sandbox.root() / "FileManifest.gz";
        std::ofstream(path, std::ios::binary) << bytes;
        return widePath(path);
    };
    const std::vector<std::wstring> asked = {L"Bin/x64/QuarnMain.exe", L"data/\uAC8C\uC784.dat",
                                             L"data/not-listed.dat"};
    std::string problem;
    const auto found = readPublishedFiles(served(packed), stated, asked, problem);
    ASSERT_TRUE(found) << problem;
    EXPECT_EQ(found->size(), 2u);
    EXPECT_EQ(found->at(L"Bin/x64/QuarnMain.exe").mode, 0755u);
    EXPECT_EQ(found->at(L"Bin/x64/QuarnMain.exe").sha256, kDigest);
    EXPECT_EQ(found->at(L"data/\uAC8C\uC784.dat").size, 1u);

    const std::string other = config::manifest::pack(config::manifest::renderText(5, {entries[0]}));
    const struct {
        const char* what;
        std::string bytes;
        config::release::StatedFile stated;
        const char* problem;
    } refused[] = {
        {"another manifest", other, stated, "not the one the release statement states"},
        {"one byte changed", packed.substr(0, 20) + char(packed[20] ^ 1) + packed.substr(21),
         stated, "not the one the release statement states"},
        {"cut short, as stated",
         packed.substr(0, packed.size() / 2),
         {packed.size() / 2, config::release::sha256Hex(packed.substr(0, packed.size() / 2))},
         "it is cut short"},
    };
    for (const auto& c : refused) {
        problem.clear();
        EXPECT_FALSE(readPublishedFiles(served(c.bytes), c.stated, asked, problem)) << c.what;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
    EXPECT_FALSE(readPublishedFiles(widePath(sandbox.root() / "none"), stated, asked, problem));
}

}  // namespace

}  // namespace logic
