#include "publisher/tree_check.h"

#include <functional>

#include "launcher/logic/check_value.h"
#include "publisher/keys.h"
#include "publisher/release.h"
#include "publisher/served_drops.h"
#include "publisher/sign_release.h"
#include "publisher/test_support.h"
#include "publisher/torrent_maker.h"

namespace publisher {
namespace {

using namespace publisher::testing;

// A served tree of two versions, and one fault planted in a copy of it per case.
class TreeCheckTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        writeFile(dir_ / "v1/data/a.dat", std::string(70000, 'a'));
        writeFile(dir_ / "v1/data/b.dat", "b1");
        writeFile(dir_ / "v1/quarn.exe", "exe 1");
        fs::copy(dir_ / "v1", dir_ / "v2", fs::copy_options::recursive);
        writeFile(dir_ / "v2/data/b.dat", "b2");
        ReleaseOptions options;
        std::string error;
        ASSERT_TRUE(loadPublicKey(kKeys / "check_pub.pem", options.key, error)) << error;
        // Signed, for the cases checked against the statement too.
        SigningPair pair;
        ASSERT_TRUE(generateSigningPair(pair, error)) << error;
        writeFile(dir_ / "sign.pem", pair.privatePem);
        options.signing.emplace();
        ASSERT_TRUE(loadSigningKey(dir_ / "sign.pem", options.signing->key, error)) << error;
        options.signing->serial = 7;
        options.signing->expires = 4'000'000'000;
        releaseKey_ = publicHalf(options.signing->key);
        checkKey_ = options.key;
        ASSERT_TRUE(logic::loadCheckKey(shell("od -An -v -tx1 " + quoted(kKeys / "check.der"))));
        options.versions = {dir_ / "v1", dir_ / "v2"};
        options.output = dir_ / "good";
        options.mask = {1, 2, 3, 4};
        options.allowLoopback = true;
        ASSERT_TRUE(makeRelease(options, error)) << error;
    }

    // verify's checks over `tree` (with the statement's when `signedToo`); the report's
    // lines in `report`.
    std::vector<Fault> check(const fs::path& tree, std::string& report, bool signedToo = false) {
        ServedTree served;
        served.root = tree;
        served.mask = {1, 2, 3, 4};
        auto checks = treeChecks();
        if (signedToo)
            checks.insert(checks.begin() + 1, statementCheck(releaseKey_, 1'800'000'000));
        std::FILE* out = std::tmpfile();
        (void)verifyTree(served, checks, out);
        std::rewind(out);
        char line[1024];
        while (std::fgets(line, sizeof line, out)) report += line;
        std::fclose(out);
        return served.faults;
    }

    // Gives step `version` a torrent and a check value of its archive as it is now: an
    // archive the publisher's tools made that way, not one changed after publishing.
    void republish(const fs::path& tree, int version) {
        const std::string name = stepName(version);
        std::string error, ini, value;
        ASSERT_TRUE(makeTorrent(tree / "www/pds/steps" / (name + ".zip"),
                                {"http://127.0.0.1:8080/pds/steps/" + name + ".zip"},
                                tree / "www/pds/torrents" / (name + ".torrent"), error))
            << error;
        std::vector<Step> steps;
        ASSERT_TRUE(readUrlInfo(readFile(tree / kStepListPath), steps, error)) << error;
        for (auto& step : steps) {
            if (step.version != version) continue;
            ASSERT_TRUE(
                fileCheckValue(checkKey_, tree / "www/pds" / step.fileurl, step.validation, error))
                << error;
        }
        ASSERT_TRUE(renderUrlInfo(steps, ini, error)) << error;
        writeFile(tree / kStepListPath, ini);
    }

    config::release::PublicKey releaseKey_{};
    PublicKey checkKey_;
};

// Flips four bytes of `file`, `at` bytes from its start (from its middle when negative).
void damage(const fs::path& file, long at = -1) {
    std::string bytes = readFile(file);
    const std::size_t from = at < 0 ? bytes.size() / 2 : static_cast<std::size_t>(at);
    for (std::size_t i = from; i < from + 4 && i < bytes.size(); ++i) bytes[i] ^= 0x55;
    writeFile(file, bytes);
}

// Serves the tree's own file manifest again with `change` made to its entries.
void replantManifest(const fs::path& tree,
                     const std::function<void(std::vector<config::manifest::Entry>&)>& change,
                     int version = 2) {
    auto entries = readServedManifest(tree / kFileManifestPath);
    change(entries);
    writeFile(tree / kFileManifestPath,
              config::manifest::pack(config::manifest::renderText(version, entries)));
}

// Serves step `version` as a ZIP that Python's zipfile writes with `statements` (on `z`),
// entries no game folder could give.
void replantStep(const fs::path& tree, int version, const std::string& statements) {
    const fs::path zip = tree / "www/pds/steps" / (stepName(version) + ".zip");
    shell("python3 -c \"import zipfile; z = zipfile.ZipFile('" + zip.string() + "', 'w'); " +
          statements + "; z.close()\"");
}

TEST_F(TreeCheckTest, EachPlantedFaultIsNamed) {
    std::string report;
    ASSERT_EQ(check(dir_ / "good", report, true).size(), 0u) << report;

    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* expected;
        std::size_t faults = 1;
    } cases[] = {
        {"archive changed after its torrent",
         [](const fs::path& t) {
             std::string bytes = readFile(t / "www/pds/steps/step_0001.zip");
             bytes[bytes.size() / 2] ^= 0x55;
             writeFile(t / "www/pds/steps/step_0001.zip", bytes);
         },
         "torrents: www/pds/steps/step_0001.zip: its SHA-1 differs from the one its check value "
         "states"},
        {"torrent cut short",
         [](const fs::path& t) {
             writeFile(t / "www/pds/torrents/step_0002.torrent",
                       readFile(t / "www/pds/torrents/step_0002.torrent").substr(0, 40));
         },
         "torrents: step 2: torrents/step_0002.torrent cannot be read"},
        {"archive missing",
         [](const fs::path& t) { fs::remove(t / "www/pds/steps/step_0002.zip"); },
         "step list: step 2: /pds/steps/step_0002.zip is missing"},
        {"check value of another step",
         [](const fs::path& t) {
             std::vector<Step> steps;
             std::string error, ini;
             ASSERT_TRUE(readUrlInfo(readFile(t / kStepListPath), steps, error)) << error;
             steps[1].validation = steps[0].validation;
             ASSERT_TRUE(renderUrlInfo(steps, ini, error)) << error;
             writeFile(t / kStepListPath, ini);
         },
         "check values: step 2: its check value states SHA-1 "},
        {"entry that would leave the installation",
         [this](const fs::path& t) {
             fs::create_directories(t / "evil/sub");
             writeFile(t / "evil/b.dat", "x");
             shell("cd " + quoted(t / "evil/sub") +
                   " && zip -q ../../www/pds/steps/step_0002.zip ../b.dat");
             republish(t, 2);
         },
         "archives: step 2: steps/step_0002.zip: entry \"../b.dat\" would be refused"},
        {"file list of the older version",
         [](const fs::path& t) {
             std::vector<GameFile> files;
             std::string error;
             ASSERT_TRUE(collectGameFiles(t / "../v1", files, error));
             std::vector<FileListEntry> entries;
             ASSERT_TRUE(makeFileList(files, entries, error));
             writeFile(t / "www/Update/Files/pure/FileInfo.dat",
                       packFileList(serializeFileList(entries), {1, 2, 3, 4}));
         },
         "file list: the file list's data/b.dat is not the one the steps install"},
        {"repair copy missing",
         [](const fs::path& t) { fs::remove(t / "www/pds/Real/data/a.dat"); },
         "file list: the repair copy /pds/Real/data/a.dat is missing"},
        {"file list that unpacks without end",
         [](const fs::path& t) {
             writeFile(t / "www/Update/Files/pure/FileInfo.dat",
                       packFileList(std::string(kMaxFileListBytes + 1, '\0'), {1, 2, 3, 4}));
         },
         "file list: www/Update/Files/pure/FileInfo.dat cannot be read: unpacks to more than"},
        {"step list line too long",
         [](const fs::path& t) {
             writeFile(t / "www/Update/Files/pure/urlinfo_new.ini",
                       readFile(t / "www/Update/Files/pure/urlinfo_new.ini") + "; " +
                           std::string(5000, 'x') + "\n");
         },
         "step list: www/Update/Files/pure/urlinfo_new.ini has a line longer"},
        {"quarn.exe replaced without its clone list",
         [](const fs::path& t) { writeFile(t / "www/Update/Files_2/pure/quarn.exe", "exe 2"); },
         "clone list: the clone list's check value of /quarn.exe does not match"},
        {"repair copy swapped for other bytes of its size",
         [](const fs::path& t) {
             writeFile(t / "www/pds/Real/data/a.dat", std::string(70000, 'b'));
         },
         "file list: the repair copy /pds/Real/data/a.dat differs from the file list (its CRC is "},
        {"manifest stating another SHA-256 than the repair copy's",
         [](const fs::path& t) {
             replantManifest(t,
                             [](auto& entries) { entries[0].file.sha256 = std::string(64, '0'); });
         },
         "file manifest: the repair copy /pds/Real/data/a.dat differs from the file manifest (its "
         "SHA-256 is "},
        {"manifest without a listed file",
         [](const fs::path& t) { replantManifest(t, [](auto& entries) { entries.pop_back(); }); },
         "file manifest: the file manifest lacks quarn.exe, which the file list names"},
        {"manifest naming a file the list lacks",
         [](const fs::path& t) {
             replantManifest(t, [](auto& entries) {
                 entries.push_back({"data/c.dat", entries[0].file, 0644});
             });
         },
         "file manifest: the file manifest names data/c.dat, which the file list lacks"},
        {"manifest with a mode no step installs",
         [](const fs::path& t) {
             replantManifest(t, [](auto& entries) { entries[0].mode = 0777; });
         },
         "file manifest: the file manifest's mode of data/a.dat is not the one the steps install "
         "(0777, the steps install 0"},
        {"manifest of another version",
         [](const fs::path& t) {
             replantManifest(
                 t, [](auto&) {}, 1);
         },
         "file manifest: the file manifest describes version 1, the step list ends at 2"},
        {"manifest cut short",
         [](const fs::path& t) {
             const std::string packed = readFile(t / kFileManifestPath);
             writeFile(t / kFileManifestPath, packed.substr(0, packed.size() - 4));
         },
         "file manifest: www/Update/Files/pure/FileManifest.gz cannot be read: it is cut short"},
        {"manifest missing", [](const fs::path& t) { fs::remove(t / kFileManifestPath); },
         "file manifest: www/Update/Files/pure/FileManifest.gz is missing"},
        {"step naming one name both a file and a folder",
         [this](const fs::path& t) {
             replantStep(t, 2, "z.writestr('data/b.dat', 'b2'); z.writestr('data/b.dat/c', 'c')");
             republish(t, 2);
         },
         "archives: step 2: steps/step_0002.zip: it names data/b.dat both a file and a folder"},
        {"later step putting a file in place of a listed file's folder",
         [this](const fs::path& t) {
             replantStep(t, 2, "z.writestr('data', 'now a file')");
             republish(t, 2);
         },
         "file list: the file list names data/a.dat, which step 2 takes away (it puts the file "
         "data in place of the folder)",
         2},
        {"later step making a listed file a folder",
         [this](const fs::path& t) {
             replantStep(t, 2, "z.mkdir('data/a.dat')");
             republish(t, 2);
         },
         "file list: the file list names data/a.dat, which step 2 takes away (it makes "
         "data/a.dat a folder)",
         2},
        {"drops of a listed file",
         [](const fs::path& t) {
             writeFile(t / kFileDropsPath, "quarn file drops 1\ndrop 2 data/a.dat\n");
         },
         "file list: the file list names data/a.dat, which step 2 drops"},
        {"drops of a file the step installs",
         [](const fs::path& t) {
             writeFile(t / kFileDropsPath, "quarn file drops 1\ndrop 2 data/b.dat\n");
         },
         "archives: step 2 installs data/b.dat and drops it"},
        {"drops of a step not listed",
         [](const fs::path& t) {
             writeFile(t / kFileDropsPath, "quarn file drops 1\ndrop 3 data/b.dat\n");
         },
         "archives: www/Update/Files/pure/FileDrops.txt drops data/b.dat with version 3, which "
         "the step list lacks"},
        {"drops that are no list",
         [](const fs::path& t) { writeFile(t / kFileDropsPath, "drop 2 ../../etc/passwd\n"); },
         "archives: www/Update/Files/pure/FileDrops.txt cannot be read: line 1"},
        {"file list under another mask",
         [](const fs::path& t) {
             std::string raw, error;
             ASSERT_TRUE(unpackFileList(readFile(t / "www/Update/Files/pure/FileInfo.dat"),
                                        {1, 2, 3, 4}, raw, error));
             writeFile(t / "www/Update/Files/pure/FileInfo.dat", packFileList(raw, {9, 9, 9, 9}));
         },
         "file list: www/Update/Files/pure/FileInfo.dat cannot be read"},
    };
    for (const auto& c : cases) {
        const fs::path tree = dir_ / "planted";
        fs::remove_all(tree);
        fs::copy(dir_ / "good", tree, fs::copy_options::recursive);
        c.plant(tree);
        report.clear();
        EXPECT_EQ(check(tree, report).size(), c.faults) << c.what << "\n" << report;
        EXPECT_NE(report.find(c.expected), std::string::npos) << c.what << "\n" << report;
    }
}

// One damaged file is one fault naming it and what differs, whether the statement is
// checked or not; what the damage keeps from being checked is said in that fault.
TEST_F(TreeCheckTest, OneDamagedFileIsOneFault) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        bool signedToo;
        const char* kind;
        const char* path;
        const char* message;
        const char* consequence;  // one of the fault's, or "" for none at all
    } cases[] = {
        {"four bytes of an archive",
         [](const fs::path& t) { damage(t / "www/pds/steps/step_0001.zip"); }, true,
         "archive-differs", "www/pds/steps/step_0001.zip",
         "www/pds/steps/step_0001.zip: its SHA-256 differs from the statement's (served ",
         "its torrent's pieces"},
        {"four bytes of an archive, no statement",
         [](const fs::path& t) { damage(t / "www/pds/steps/step_0001.zip"); }, false,
         "archive-differs", "www/pds/steps/step_0001.zip",
         "www/pds/steps/step_0001.zip: its SHA-1 differs from the one its check value states",
         "the files it installs"},
        {"an archive cut short",
         [](const fs::path& t) {
             const fs::path zip = t / "www/pds/steps/step_0002.zip";
             writeFile(zip, readFile(zip).substr(0, 100));
         },
         true, "archive-differs", "www/pds/steps/step_0002.zip",
         "its size differs from the statement's (served 100 bytes, stated ", "its entries"},
        {"a piece digest in a torrent",
         [](const fs::path& t) {
             const fs::path torrent = t / "www/pds/torrents/step_0001.torrent";
             const std::string bytes = readFile(torrent);
             damage(torrent, static_cast<long>(bytes.find("6:pieces") + 12));
         },
         true, "torrent-differs", "www/pds/torrents/step_0001.torrent",
         "step 1: the SHA-1 of piece 0 of torrents/step_0001.torrent differs from "
         "steps/step_0001.zip's (torrent ",
         ""},
        {"a torrent's structure",
         [](const fs::path& t) { damage(t / "www/pds/torrents/step_0002.torrent", 0); }, false,
         "torrent-unreadable", "www/pds/torrents/step_0002.torrent",
         "step 2: torrents/step_0002.torrent cannot be read", ""},
        {"a check value in the step list",
         [](const fs::path& t) {
             const std::string ini = readFile(t / kStepListPath);
             damage(t / kStepListPath, static_cast<long>(ini.find("validation=") + 20));
         },
         true, "list-differs", kStepListPath,
         "www/Update/Files/pure/urlinfo_new.ini: its SHA-256 differs from the statement's",
         "check value"},
        {"a check value in the step list, no statement",
         [](const fs::path& t) {
             const std::string ini = readFile(t / kStepListPath);
             damage(t / kStepListPath, static_cast<long>(ini.find("validation=") + 20));
         },
         false, "check-value-undecryptable", kStepListPath,
         "step 1: the check value does not decrypt with this key", ""},
        {"the file list", [](const fs::path& t) { damage(t / kFileListPath, 8); }, true,
         "list-differs", kFileListPath,
         "www/Update/Files/pure/FileInfo.dat: its SHA-256 differs from the statement's",
         "the file manifest's names"},
        {"the file list, no statement", [](const fs::path& t) { damage(t / kFileListPath, 8); },
         false, "list-unreadable", kFileListPath, "FileInfo.dat cannot be read",
         "the file manifest's names"},
        {"the file manifest", [](const fs::path& t) { damage(t / kFileManifestPath, 30); }, true,
         "list-differs", kFileManifestPath,
         "www/Update/Files/pure/FileManifest.gz: its SHA-256 differs from the statement's",
         "what the file manifest check reads of it"},
        {"a repair copy", [](const fs::path& t) { damage(t / "www/pds/Real/data/a.dat"); }, true,
         "repair-copy-differs", "www/pds/Real/data/a.dat",
         "the repair copy /pds/Real/data/a.dat differs from the file list (its CRC is ",
         "file manifest"},
        {"the statement",
         [](const fs::path& t) { damage(t / "www/Update/Files/pure/release.sig", 40); }, true,
         "statement-refused", "www/Update/Files/pure/release.sig",
         "www/Update/Files/pure/release.sig: ", "the lists and step archives against it"},
    };
    for (const auto& c : cases) {
        const fs::path tree = dir_ / "damaged";
        fs::remove_all(tree);
        fs::copy(dir_ / "good", tree, fs::copy_options::recursive);
        c.plant(tree);
        std::string report;
        const auto faults = check(tree, report, c.signedToo);
        ASSERT_EQ(faults.size(), 1u) << c.what << "\n" << report;
        const Fault& fault = faults[0];
        EXPECT_EQ(fault.kind, c.kind) << c.what << "\n" << report;
        EXPECT_EQ(fault.path, c.path) << c.what;
        EXPECT_NE(fault.message.find(c.message), std::string::npos) << c.what << "\n" << report;
        // Equal values are never given as a difference.
        EXPECT_EQ(fault.message.find(" bytes, stated " +
                                     std::to_string(fs::file_size(tree / c.path)) + ")"),
                  std::string::npos)
            << c.what;
        std::string consequences;
        for (const auto& what : fault.consequences) consequences += what + "; ";
        if (*c.consequence == 0)
            EXPECT_EQ(consequences, "") << c.what;
        else
            EXPECT_NE(consequences.find(c.consequence), std::string::npos)
                << c.what << ": " << consequences;
    }
}

}  // namespace
}  // namespace publisher
