#include "publisher/tree_check.h"

#include <functional>

#include "launcher/logic/check_value.h"
#include "publisher/release.h"
#include "publisher/served_drops.h"
#include "publisher/test_support.h"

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
        ASSERT_TRUE(logic::loadCheckKey(shell("od -An -v -tx1 " + quoted(kKeys / "check.der"))));
        options.versions = {dir_ / "v1", dir_ / "v2"};
        options.output = dir_ / "good";
        options.mask = {1, 2, 3, 4};
        options.allowLoopback = true;
        ASSERT_TRUE(makeRelease(options, error)) << error;
    }

    std::size_t check(const fs::path& tree, std::string& report) {
        ServedTree served;
        served.root = tree;
        served.mask = {1, 2, 3, 4};
        std::FILE* out = std::tmpfile();
        const std::size_t faults = verifyTree(served, treeChecks(), out);
        std::rewind(out);
        char line[1024];
        while (std::fgets(line, sizeof line, out)) report += line;
        std::fclose(out);
        return faults;
    }
};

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
    ASSERT_EQ(check(dir_ / "good", report), 0u) << report;

    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* expected;
    } cases[] = {
        {"archive changed after its torrent",
         [](const fs::path& t) {
             std::string bytes = readFile(t / "www/pds/steps/step_0001.zip");
             bytes[bytes.size() / 2] ^= 0x55;
             writeFile(t / "www/pds/steps/step_0001.zip", bytes);
         },
         "torrents: step 1: piece 0 of torrents/step_0001.torrent does not match"},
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
             fs::copy_file(t / "www/pds/steps/step_0001.zip", t / "www/pds/steps/step_0002.zip",
                           fs::copy_options::overwrite_existing);
         },
         "check values: step 2: the check value is that of"},
        {"entry that would leave the installation",
         [](const fs::path& t) {
             fs::create_directories(t / "evil/sub");
             writeFile(t / "evil/b.dat", "x");
             shell("cd " + quoted(t / "evil/sub") +
                   " && zip -q ../../www/pds/steps/step_0002.zip ../b.dat");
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
         "file manifest: the repair copy /pds/Real/data/a.dat differs from the file manifest"},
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
         [](const fs::path& t) {
             replantStep(t, 2, "z.writestr('data/b.dat', 'b2'); z.writestr('data/b.dat/c', 'c')");
         },
         "archives: step 2: steps/step_0002.zip: it names data/b.dat both a file and a folder"},
        {"later step putting a file in place of a listed file's folder",
         [](const fs::path& t) { replantStep(t, 2, "z.writestr('data', 'now a file')"); },
         "file list: the file list names data/a.dat, which step 2 takes away (it puts the file "
         "data in place of the folder)"},
        {"later step making a listed file a folder",
         [](const fs::path& t) { replantStep(t, 2, "z.mkdir('data/a.dat')"); },
         "file list: the file list names data/a.dat, which step 2 takes away (it makes "
         "data/a.dat a folder)"},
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
        EXPECT_GT(check(tree, report), 0u) << c.what;
        EXPECT_NE(report.find(c.expected), std::string::npos) << c.what << "\n" << report;
    }
}

}  // namespace
}  // namespace publisher
