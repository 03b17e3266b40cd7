// Trees an operator must not be told are sound, checked as the operator checks them (the
// quarn-publish program), and an --add over a tree whose record is not the tree's. Each
// case asks only that the fault is found and named with the file it is about.
#include <functional>
#include <regex>
#include <sstream>

#include "launcher/logic/check_value.h"
#include "publisher/game_folder.h"
#include "publisher/manifest.h"
#include "publisher/release.h"
#include "publisher/test_support.h"

namespace publisher {
namespace {

using namespace publisher::testing;

const fs::path kForge = FORGE_SCRIPT;

class PublisherFaultsTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        writeFile(dir_ / "v1/data/a.dat", std::string(70000, 'a'));
        writeFile(dir_ / "v1/data/b.dat", "b1");
        writeFile(dir_ / "v1/quarn.exe", "exe 1");
        fs::copy(dir_ / "v1", dir_ / "v2", fs::copy_options::recursive);
        writeFile(dir_ / "v2/data/b.dat", "b2");
        fs::copy(dir_ / "v2", dir_ / "v3", fs::copy_options::recursive);
        writeFile(dir_ / "v3/data/b.dat", "b3");
        std::string error;
        ASSERT_TRUE(loadPublicKey(kKeys / "check_pub.pem", options_.key, error)) << error;
        ASSERT_TRUE(logic::loadCheckKey(shell("od -An -v -tx1 " + quoted(kKeys / "check.der"))));
        options_.versions = {dir_ / "v1", dir_ / "v2"};
        options_.output = dir_ / "good";
        options_.mask = {1, 2, 3, 4};
        options_.allowLoopback = true;
        ASSERT_TRUE(makeRelease(options_, error)) << error;
    }

    // quarn-publish verify on `tree`: its exit status and what it printed.
    int verify(const fs::path& tree, std::string& output) {
        int status = 0;
        output = shell(std::string(QUARN_PUBLISH) + " verify " + quoted(tree) + " --key " +
                           quoted(kKeys / "check.der") + " 2>&1",
                       &status);
        return status;
    }

    ReleaseOptions options_;
};

void forge(const std::string& how, const fs::path& file) {
    shell("python3 " + quoted(kForge) + " " + how + " " + quoted(file));
}

// Serves the file manifest again with the repair copy of data/a.dat as it now stands.
void manifestFollowsRepairCopy(const fs::path& tree) {
    auto entries = readServedManifest(tree / kFileManifestPath);
    GameFile copy;
    copy.source = tree / kRealFolder / "data/a.dat";
    copy.size = fs::file_size(copy.source);
    std::string error;
    ASSERT_TRUE(digestFile(copy, error)) << error;
    for (auto& entry : entries)
        if (entry.path == "data/a.dat") entry.file.sha256 = copy.sha256;
    writeFile(tree / kFileManifestPath,
              config::manifest::pack(config::manifest::renderText(2, entries)));
}

TEST_F(PublisherFaultsTest, VerifyNamesEachFaultAndFails) {
    std::string output;
    ASSERT_EQ(verify(dir_ / "good", output), 0) << output;

    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* about;  // a pattern a line of the report matches: what it is about
    } cases[] = {
        {"a version listed twice",
         [](const fs::path& t) {
             const fs::path list = t / "www/Update/Files/pure/urlinfo_new.ini";
             std::string text = readFile(list);
             const std::size_t second = text.find("[2]");
             ASSERT_NE(second, std::string::npos);
             std::string repeated = "[3]" + text.substr(second + 3);
             text.replace(text.find("updateindex=2"), 13, "updateindex=3");
             writeFile(list, text + repeated);
         },
         "(step|version) 2|urlinfo_new\\.ini"},
        {"repair copy of the size and CRC-32 of the listed file, other bytes",
         [](const fs::path& t) { forge("same-crc", t / kRealFolder / "data/a.dat"); },
         "data/a\\.dat"},
        {"repair copy of the listed size, other bytes, with a manifest that follows it",
         [](const fs::path& t) {
             writeFile(t / kRealFolder / "data/a.dat", std::string(70000, 'z'));
             manifestFollowsRepairCopy(t);
         },
         "data/a\\.dat"},
        {"torrent of two files, together the archive's bytes",
         [](const fs::path& t) { forge("two-files", t / "www/pds/torrents/step_0002.torrent"); },
         "step_0002\\.torrent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path tree = dir_ / "planted";
        fs::remove_all(tree);
        fs::copy(dir_ / "good", tree, fs::copy_options::recursive);
        c.plant(tree);
        EXPECT_NE(verify(tree, output), 0) << output;
        // A fault line names it; the lines that say a check passed do not count.
        bool named = false;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            named |= std::regex_search(line, std::regex(c.about));
        EXPECT_TRUE(named) << output;
    }
}

// A record of a version the step list does not reach is not this tree's: adding to it
// would build the new step on files the served tree never held. (A record older than the
// list is a publish cut short, read from the repair copies: release_test.cpp.)
TEST_F(PublisherFaultsTest, AddRefusesARecordAheadOfTheServedSteps) {
    const fs::path record = dir_ / "good" / kManifestName;
    std::string text = readFile(record);
    const std::size_t at = text.find("\nversion 2\n");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 11, "\nversion 3\n");
    writeFile(record, text);
    const std::string list = readFile(dir_ / "good/www/Update/Files/pure/urlinfo_new.ini");

    ReleaseOptions add;
    add.key = options_.key;
    add.allowLoopback = true;
    add.add = true;
    add.output = dir_ / "good";
    add.versions = {dir_ / "v3"};
    std::string error;
    EXPECT_FALSE(makeRelease(add, error));
    EXPECT_NE(error.find(kManifestName), std::string::npos) << error;
    EXPECT_EQ(readFile(dir_ / "good/www/Update/Files/pure/urlinfo_new.ini"), list);
    EXPECT_FALSE(fs::exists(dir_ / "good/www/pds/steps/step_0003.zip"));
}

}  // namespace
}  // namespace publisher
