#include "publisher/release.h"

#include <archive.h>
#include <archive_entry.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "launcher/config/file_manifest.h"
#include "launcher/logic/check_value.h"
#include "publisher/manifest.h"
#include "publisher/release_inputs.h"
#include "publisher/served_drops.h"
#include "publisher/test_support.h"
#include "publisher/tree_check.h"
#include "tests/support/wide_path.h"

namespace publisher {
namespace {

using namespace publisher::testing;
namespace pt = boost::property_tree;

std::set<std::string> zipNames(const fs::path& path) {
    std::set<std::string> names;
    archive* zip = archive_read_new();
    archive_read_support_format_zip(zip);
    EXPECT_EQ(archive_read_open_filename(zip, path.c_str(), 1 << 16), ARCHIVE_OK) << path;
    archive_entry* entry;
    while (archive_read_next_header(zip, &entry) == ARCHIVE_OK)
        if (archive_entry_filetype(entry) == AE_IFREG) names.insert(archive_entry_pathname(entry));
    archive_read_free(zip);
    return names;
}

class ReleaseTest : public ScratchTest {
protected:
    // Signs releases with a key pair made for the test (its private half in sign.pem).
    void signWithANewKey(std::uint64_t serial) {
        std::string error;
        SigningPair pair;
        ASSERT_TRUE(generateSigningPair(pair, error)) << error;
        writeFile(dir_ / "sign.pem", pair.privatePem);
        options_.signing.emplace();
        ASSERT_TRUE(loadSigningKey(dir_ / "sign.pem", options_.signing->key, error)) << error;
        options_.signing->serial = serial;
        options_.signing->expires = 4'000'000'000;
    }

    void SetUp() override {
        ScratchTest::SetUp();
        // Version 1: the base game. Version 2: one data file changed, one added, quarn.exe
        // kept. Version 3: a new quarn.exe, one file dropped, one made executable.
        writeFile(dir_ / "v1/quarn.exe", "exe 1");
        writeFile(dir_ / "v1/data/a.dat", "a1");
        writeFile(dir_ / "v1/data/keep.dat", std::string(50000, 'k'));
        writeFile(dir_ / "v1/data/old.dat", "old");
        fs::copy(dir_ / "v1", dir_ / "v2", fs::copy_options::recursive);
        writeFile(dir_ / "v2/data/a.dat", "a2");
        writeFile(dir_ / "v2/Bin/new.bin", "new");
        fs::copy(dir_ / "v2", dir_ / "v3", fs::copy_options::recursive);
        writeFile(dir_ / "v3/quarn.exe", "exe 3");
        fs::remove(dir_ / "v3/data/old.dat");
        fs::permissions(dir_ / "v3/data/keep.dat", fs::perms(0755));

        std::string error;
        ASSERT_TRUE(loadPublicKey(kKeys / "check_pub.pem", options_.key, error)) << error;
        ASSERT_TRUE(logic::loadCheckKey(shell("od -An -v -tx1 " + quoted(kKeys / "check.der"))));
        options_.versions = {dir_ / "v1", dir_ / "v2", dir_ / "v3"};
        options_.output = dir_ / "tree";
        options_.mask = {1, 2, 3, 4};
        options_.port = 18123;
        options_.allowLoopback = true;  // the trees of these tests are served on this machine
    }

    // Every file below `root`, by relative name, with a digest of its bytes.
    static std::map<std::string, std::size_t> snapshot(const fs::path& root) {
        std::map<std::string, std::size_t> files;
        for (const auto& item : fs::recursive_directory_iterator(
                 root, fs::directory_options::follow_directory_symlink))
            if (item.is_regular_file())
                files[item.path().lexically_relative(root).generic_string()] =
                    std::hash<std::string>()(readFile(item.path()));
        return files;
    }

    std::size_t faultsOf(const fs::path& tree) {
        ServedTree served;
        served.root = tree;
        served.mask = options_.mask;
        std::FILE* out = std::tmpfile();
        const std::size_t faults = verifyTree(served, treeChecks(), out);
        std::rewind(out);
        char line[512];
        while (std::fgets(line, sizeof line, out)) lastReport_ += line;
        std::fclose(out);
        return faults;
    }

    ReleaseOptions options_;
    std::string lastReport_;
};

TEST_F(ReleaseTest, TreeHoldsEverythingTheLauncherAsksFor) {
    std::string error;
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    const fs::path www = dir_ / "tree/www";

    pt::ptree info;
    pt::read_ini((www / "Update/Files/pure/urlinfo_new.ini").string(), info);
    ASSERT_EQ(info.get<int>("updateinfo.updateindex"), 3);
    const std::set<std::string> expectedChanges[] = {
        {"quarn.exe", "data/a.dat", "data/keep.dat", "data/old.dat", "launcher/clone/launcher.cfg"},
        {"data/a.dat", "Bin/new.bin"},
        {"quarn.exe", "data/keep.dat", "launcher/clone/launcher.cfg"},
    };
    for (int n = 1; n <= 3; ++n) {
        const auto& step = info.get_child(std::to_string(n));
        EXPECT_EQ(step.get<int>("version"), n);
        const auto fileurl = step.get<std::string>("fileurl");
        const fs::path archive = www / "pds" / fileurl;
        EXPECT_TRUE(logic::verifyFile(widePath(archive), step.get<std::string>("validation"))) << n;
        EXPECT_EQ(zipNames(archive), expectedChanges[n - 1]) << n;

        lt::error_code ec;
        const lt::torrent_info torrent((www / "pds" / step.get<std::string>("torrenturl")).string(),
                                       ec);
        ASSERT_FALSE(ec) << n << ": " << ec.message();
        EXPECT_EQ(torrent.name(), fs::path(fileurl).filename().string());
        ASSERT_EQ(torrent.web_seeds().size(), 1u);
        EXPECT_EQ(torrent.web_seeds()[0].url, "http://127.0.0.1:18123/pds/" + fileurl);
    }

    // The newest version, for the file check and its repairs.
    std::string raw;
    std::vector<FileListEntry> entries;
    ASSERT_TRUE(
        unpackFileList(readFile(www / "Update/Files/pure/FileInfo.dat"), options_.mask, raw, error))
        << error;
    ASSERT_TRUE(parseFileList(raw, entries, error)) << error;
    std::set<std::string> listed;
    for (const auto& entry : entries) {
        listed.insert(entry.name);
        const fs::path repair = www / "pds/Real" / entry.name;
        std::uint32_t crc = 0;
        ASSERT_TRUE(fileCrcRegister(repair, crc)) << entry.name;
        EXPECT_EQ(crc, entry.crc) << entry.name;
        EXPECT_EQ(fs::file_size(repair), entry.size) << entry.name;
    }
    EXPECT_EQ(listed, (std::set<std::string>{"quarn.exe", "data/a.dat", "data/keep.dat",
                                             "Bin/new.bin", "launcher/clone/launcher.cfg"}));
    EXPECT_EQ(readFile(www / "pds/Real/data/a.dat"), "a2");

    // The clone update: server copy and the list an installation carries agree.
    EXPECT_EQ(readFile(www / "Update/Files_2/pure/quarn.exe"), "exe 3");
    pt::ptree clone;
    pt::read_xml((www / "pds/Real/launcher/clone/launcher.cfg").string(), clone);
    const auto& entry = clone.get_child("filelist").front().second;
    EXPECT_EQ(entry.get<std::string>("<xmlattr>.name"), "/quarn.exe");
    EXPECT_TRUE(logic::verifyFile(widePath(www / "Update/Files_2/pure/quarn.exe"),
                                  entry.get<std::string>("<xmlattr>.check")));

    const std::string config = readFile(dir_ / "tree/nginx.conf");
    EXPECT_NE(config.find("listen 127.0.0.1:18123;"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir_ / "tree/logs"));
    EXPECT_FALSE(fs::exists(dir_ / "tree/work"));
}

TEST_F(ReleaseTest, SignedTreeStatesEveryListAndArchive) {
    std::string error;
    signWithANewKey(7);
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    config::release::PublicKey key{};
    ASSERT_TRUE(loadReleasePublicKey(dir_ / "sign.pem", key, error)) << error;
    config::release::Statement statement;
    ASSERT_TRUE(checkReleaseTree(dir_ / "tree/www", key, 1'800'000'000, statement, error)) << error;
    EXPECT_EQ(statement.serial, 7u);
    EXPECT_EQ(statement.lists.size(), 4u);  // both lists, the file manifest, the drops
    ASSERT_EQ(statement.steps.size(), 3u);
    EXPECT_EQ(statement.steps[2].version, 3);
    EXPECT_EQ(statement.steps[2].fileurl, "steps/step_0003.zip");
}

// The statement is written before the lists it states: a publish that fails after it
// puts the served one back, so players keep a statement that matches the served lists.
TEST_F(ReleaseTest, FailedAddPutsTheStatementBack) {
    std::string error;
    signWithANewKey(7);
    options_.versions = {dir_ / "v1", dir_ / "v2"};
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    const fs::path statement = dir_ / "tree/www/Update/Files/pure/release.sig";
    const std::string served = readFile(statement);
    const std::string servedManifest = readFile(dir_ / "tree" / kFileManifestPath);

    ReleaseOptions add = options_;
    add.add = true;
    add.versions = {dir_ / "v3"};
    add.signing->serial = 8;
    fs::rename(dir_ / "tree" / kFileListPath, dir_ / "list");
    writeFile(dir_ / "tree" / kFileListPath / "x", "x");  // a folder where the list belongs
    EXPECT_FALSE(makeRelease(add, error));
    EXPECT_EQ(readFile(statement), served);
    EXPECT_EQ(readFile(dir_ / "tree" / kFileManifestPath), servedManifest);

    fs::remove_all(dir_ / "tree" / kFileListPath);
    fs::rename(dir_ / "list", dir_ / "tree" / kFileListPath);
    ASSERT_TRUE(makeRelease(add, error)) << error;
    config::release::PublicKey key{};
    ASSERT_TRUE(loadReleasePublicKey(dir_ / "sign.pem", key, error)) << error;
    config::release::Statement stated;
    ASSERT_TRUE(checkReleaseTree(dir_ / "tree/www", key, 1'800'000'000, stated, error)) << error;
    EXPECT_EQ(stated.serial, 8u);
    EXPECT_EQ(stated.steps.size(), 3u);
}

// The record of a tree made before it kept SHA-256 digests ("quarn-publish-manifest 1").
void makeFirstFormRecord(const fs::path& record) {
    std::istringstream in(readFile(record));
    std::string text, line;
    while (std::getline(in, line)) {
        if (line.rfind("quarn-publish-manifest ", 0) == 0) line = "quarn-publish-manifest 1";
        if (line.rfind("check-key ", 0) == 0 || line.rfind("release-key ", 0) == 0) continue;
        if (line.rfind("file ", 0) == 0) {
            std::size_t at = 0;
            for (int blank = 0; blank < 6; ++blank) at = line.find(' ', at) + 1;
            line.erase(at, 65);  // the SHA-256 and its blank
        }
        text += line + "\n";
    }
    writeFile(record, text);
}

// The manifest a launcher will check repairs against: every file of the newest version as
// its repair copy holds it, with the mode its step installs, stated in the signed statement.
TEST_F(ReleaseTest, ServedManifestStatesTheNewestVersionAndFollowsAnAdd) {
    std::string error;
    signWithANewKey(7);
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    const fs::path served = dir_ / "tree" / kFileManifestPath;
    int version = 0;
    const auto entries = readServedManifest(served, &version);
    EXPECT_EQ(version, 3);
    std::map<std::string, config::manifest::Entry> byName;
    for (const auto& entry : entries) {
        const std::string bytes = readFile(dir_ / "tree/www/pds/Real" / entry.path);
        EXPECT_EQ(entry.file.size, bytes.size()) << entry.path;
        EXPECT_EQ(entry.file.sha256, config::release::sha256Hex(bytes)) << entry.path;
        if (fs::exists(dir_ / "v3" / entry.path)) {
            EXPECT_EQ(entry.mode, shippedPermissions(dir_ / "v3" / entry.path)) << entry.path;
        }
        byName[entry.path] = entry;
    }
    std::set<std::string> names;
    for (const auto& [name, entry] : byName) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"quarn.exe", "data/a.dat", "data/keep.dat",
                                            "Bin/new.bin", "launcher/clone/launcher.cfg"}));
    EXPECT_EQ(byName["data/keep.dat"].mode, 0755u);
    config::release::PublicKey key{};
    ASSERT_TRUE(loadReleasePublicKey(dir_ / "sign.pem", key, error)) << error;
    config::release::Statement statement;
    ASSERT_TRUE(checkReleaseTree(dir_ / "tree/www", key, 1'800'000'000, statement, error)) << error;
    const auto* stated = statement.list(config::manifest::kManifestName);
    ASSERT_TRUE(stated);
    EXPECT_EQ(stated->sha256, config::release::sha256Hex(readFile(served)));

    // A version that changes one file changes that entry only. The tree's record is of the
    // first form: the clone list it keeps is read from its repair copy for its digest.
    makeFirstFormRecord(dir_ / "tree" / kManifestName);
    fs::copy(dir_ / "v3", dir_ / "v4", fs::copy_options::recursive);
    writeFile(dir_ / "v4/data/a.dat", "a4 longer");
    ReleaseOptions add = options_;
    add.add = true;
    add.versions = {dir_ / "v4"};
    add.signing->serial = 8;
    ASSERT_TRUE(makeRelease(add, error)) << error;
    const auto after = readServedManifest(served, &version);
    EXPECT_EQ(version, 4);
    ASSERT_EQ(after.size(), entries.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].path, entries[i].path);
        EXPECT_EQ(after[i].mode, entries[i].mode) << after[i].path;
        const bool changed = after[i].path == "data/a.dat";
        EXPECT_EQ(after[i].file.sha256 == entries[i].file.sha256, !changed) << after[i].path;
        if (changed) {
            EXPECT_EQ(after[i].file.sha256, config::release::sha256Hex("a4 longer"));
        }
    }
    EXPECT_EQ(readFile(dir_ / "tree" / kManifestName).rfind("quarn-publish-manifest 4\n", 0), 0u);
    EXPECT_EQ(faultsOf(dir_ / "tree"), 0u) << lastReport_;
    ASSERT_TRUE(checkReleaseTree(dir_ / "tree/www", key, 1'800'000'000, statement, error)) << error;

    // A first-form record whose repair copy is not the file it records is not trusted.
    makeFirstFormRecord(dir_ / "tree" / kManifestName);
    const fs::path copy = dir_ / "tree/www/pds/Real/launcher/clone/launcher.cfg";
    std::string bytes = readFile(copy);
    bytes[bytes.size() / 2] ^= 1;
    writeFile(copy, bytes);
    const auto before = snapshot(dir_ / "tree");
    writeFile(dir_ / "v4/data/a.dat", "a5");
    add.signing->serial = 9;
    EXPECT_FALSE(makeRelease(add, error));
    EXPECT_NE(error.find("launcher/clone/launcher.cfg is not the file"), std::string::npos)
        << error;
    EXPECT_EQ(snapshot(dir_ / "tree"), before);
}

TEST_F(ReleaseTest, FailureLeavesNoTree) {
    std::string error;
    options_.versions.push_back(dir_ / "v4-missing");
    EXPECT_FALSE(makeRelease(options_, error));
    EXPECT_NE(error.find("v4-missing"), std::string::npos) << error;

    fs::create_directories(dir_ / "tree");
    options_.versions.pop_back();
    EXPECT_FALSE(makeRelease(options_, error));  // never over an existing tree
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    fs::remove(dir_ / "tree");

    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(dir_)) left.insert(item.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"v1", "v2", "v3"}));
}

TEST_F(ReleaseTest, SameInputsGiveTheSameBytes) {
    std::string error;
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    // Folder entries and torrents once took the time of packing.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    options_.output = dir_ / "again";
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    for (const char* path : {"www/pds/steps/step_0002.zip", "www/pds/torrents/step_0002.torrent"})
        EXPECT_EQ(readFile(dir_ / "tree" / path), readFile(dir_ / "again" / path)) << path;
    // Steps that carry a clone list differ only by its check value, which RSA-OAEP
    // randomizes (so does the file list, which lists the clone list): the same archive
    // reads back with the same entries.
    EXPECT_EQ(zipNames(dir_ / "tree/www/pds/steps/step_0001.zip"),
              zipNames(dir_ / "again/www/pds/steps/step_0001.zip"));
}

TEST_F(ReleaseTest, AddedVersionLeavesServedStepsAndNeedsNoOldFolder) {
    std::string error;
    options_.versions = {dir_ / "v1", dir_ / "v2"};
    options_.servers = {"http://seed.test:81"};
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    const auto before = snapshot(dir_ / "tree/www/pds");
    EXPECT_EQ(faultsOf(dir_ / "tree"), 0u) << lastReport_;

    // The operator keeps only the newest build folder, rebuilt in place.
    fs::remove_all(dir_ / "v1");
    fs::remove_all(dir_ / "v2");
    const PublicKey key = options_.key;
    options_ = ReleaseOptions();
    options_.key = key;
    options_.allowLoopback = true;
    options_.add = true;
    options_.output = dir_ / "tree";
    options_.versions = {dir_ / "v3"};
    ASSERT_TRUE(makeRelease(options_, error)) << error;

    const auto after = snapshot(dir_ / "tree/www/pds");
    for (const auto& [name, bytes] : before)
        if (name.rfind("Real/", 0) != 0) {
            EXPECT_EQ(after.at(name), bytes) << name;
        }
    EXPECT_EQ(zipNames(dir_ / "tree/www/pds/steps/step_0003.zip"),
              (std::set<std::string>{"quarn.exe", "data/keep.dat", "launcher/clone/launcher.cfg"}));
    lt::error_code ec;
    const lt::torrent_info torrent((dir_ / "tree/www/pds/torrents/step_0003.torrent").string(), ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(torrent.web_seeds().at(0).url, "http://seed.test:81/pds/steps/step_0003.zip");
    EXPECT_FALSE(fs::exists(dir_ / "tree/www/pds/Real/data/old.dat"));
    EXPECT_EQ(readFile(dir_ / "tree/www/Update/Files_2/pure/quarn.exe"), "exe 3");
    // The tree's own mask was kept, and the tree checks out as the launcher reads it.
    options_.mask = {1, 2, 3, 4};
    EXPECT_EQ(faultsOf(dir_ / "tree"), 0u) << lastReport_;
    Manifest manifest;
    ASSERT_TRUE(parseManifest(readFile(dir_ / "tree" / kManifestName), {}, manifest, error));
    EXPECT_EQ(manifest.version, 3);

    // A repair copy is a copy: rebuilding the game folder in place does not change it.
    writeFile(dir_ / "v3/data/a.dat", "rebuilt");
    EXPECT_EQ(readFile(dir_ / "tree/www/pds/Real/data/a.dat"), "a2");
    // The same version again is refused; nothing is left half written.
    writeFile(dir_ / "v3/data/a.dat", "a2");
    const auto served = snapshot(dir_ / "tree");
    EXPECT_FALSE(makeRelease(options_, error));
    EXPECT_NE(error.find("same as the version before"), std::string::npos) << error;
    EXPECT_EQ(snapshot(dir_ / "tree"), served);
}

// A publish killed after its lists were out and before its record leaves a record of the
// version before: the next --add reads the served version from its repair copies.
TEST_F(ReleaseTest, AddAfterAPublishCutShortBeforeItsRecord) {
    std::string error;
    signWithANewKey(7);
    options_.versions = {dir_ / "v1", dir_ / "v2"};
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    const std::string record = readFile(dir_ / "tree" / kManifestName);
    ReleaseOptions add = options_;
    add.add = true;
    add.versions = {dir_ / "v3"};
    add.signing->serial = 8;
    ASSERT_TRUE(makeRelease(add, error)) << error;
    writeFile(dir_ / "tree" / kManifestName, record);  // as the killed run left it

    fs::copy(dir_ / "v3", dir_ / "v4", fs::copy_options::recursive);
    writeFile(dir_ / "v4/data/a.dat", "a4");
    add.versions = {dir_ / "v4"};
    add.signing->serial = 9;
    ASSERT_TRUE(makeRelease(add, error)) << error;
    EXPECT_EQ(zipNames(dir_ / "tree/www/pds/steps/step_0004.zip"),
              (std::set<std::string>{"data/a.dat"}));
    Manifest manifest;
    ASSERT_TRUE(parseManifest(readFile(dir_ / "tree" / kManifestName), {}, manifest, error));
    EXPECT_EQ(manifest.version, 4);
    EXPECT_FALSE(manifest.releaseKey.empty());
    EXPECT_EQ(faultsOf(dir_ / "tree"), 0u) << lastReport_;
}

TEST_F(ReleaseTest, RepairCopiesSwitchWithTheFileList) {
    std::string error;
    options_.versions = {dir_ / "v1"};
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    const fs::path pds = dir_ / "tree/www/pds";
    EXPECT_EQ(fs::read_symlink(pds / "Real"), "real_0001");
    // A tree made before the copies had versions: Real is a plain folder, no manifest.
    fs::rename(pds / "real_0001", pds / "plain");
    fs::remove(pds / "Real");
    fs::rename(pds / "plain", pds / "Real");
    fs::remove(dir_ / "tree" / kManifestName);

    ReleaseOptions add = options_;
    add.add = true;
    add.mask = {9, 9, 9, 9};  // not the tree's: refused rather than served to players
    add.output = dir_ / "tree";
    add.versions = {dir_ / "v2"};
    EXPECT_FALSE(makeRelease(add, error));
    EXPECT_NE(error.find("does not unpack with this mask"), std::string::npos) << error;
    add.mask = options_.mask;
    add.output = dir_ / "tree";
    add.versions = {dir_ / "v2"};
    // A folder where the file list belongs: the publish fails after the copies were
    // switched, and the tree is served as it was.
    fs::rename(dir_ / "tree" / kFileListPath, dir_ / "list");
    writeFile(dir_ / "tree" / kFileListPath / "x", "x");
    const auto before = snapshot(dir_ / "tree");
    EXPECT_FALSE(makeRelease(add, error));
    EXPECT_EQ(snapshot(dir_ / "tree"), before);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(pds / "Real")));  // the plain folder again
    EXPECT_EQ(readFile(pds / "Real/data/a.dat"), "a1");

    fs::remove_all(dir_ / "tree" / kFileListPath);
    fs::rename(dir_ / "list", dir_ / "tree" / kFileListPath);
    ASSERT_TRUE(makeRelease(add, error)) << error;
    EXPECT_EQ(fs::read_symlink(pds / "Real"), "real_0002");
    EXPECT_EQ(readFile(pds / "Real/data/a.dat"), "a2");
    // Players who fetched the list a moment before still repair from the version before.
    EXPECT_EQ(readFile(pds / "real_unversioned/data/a.dat"), "a1");
    EXPECT_EQ(faultsOf(dir_ / "tree"), 0u) << lastReport_;

    add.versions = {dir_ / "v3"};
    ASSERT_TRUE(makeRelease(add, error)) << error;
    std::set<std::string> folders;
    for (const auto& item : fs::directory_iterator(pds)) folders.insert(item.path().filename());
    EXPECT_EQ(folders,
              (std::set<std::string>{"Real", "real_0002", "real_0003", "steps", "torrents"}));
    EXPECT_EQ(faultsOf(dir_ / "tree"), 0u) << lastReport_;
}

TEST_F(ReleaseTest, RecordThatCannotBeWrittenLeavesTheNewSetServed) {
    std::string error;
    options_.versions = {dir_ / "v1", dir_ / "v2"};
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    // A folder where the record belongs: read as a tree without one, then not written.
    fs::remove(dir_ / "tree" / kManifestName);
    writeFile(dir_ / "tree" / kManifestName / "x", "x");
    ReleaseOptions add = options_;
    add.add = true;
    add.versions = {dir_ / "v3"};
    EXPECT_FALSE(makeRelease(add, error));
    EXPECT_NE(error.find(kManifestName), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(dir_ / "tree/www/pds/steps/step_0003.zip"));
    EXPECT_EQ(readFile(dir_ / "tree/www/Update/Files_2/pure/quarn.exe"), "exe 3");
    EXPECT_EQ(faultsOf(dir_ / "tree"), 0u) << lastReport_;
}

TEST_F(ReleaseTest, ListOutputsSeeTheListsThatAreServed) {
    std::string seenSteps, seenFiles;
    options_.listOutputs = [&](const std::string& steps, const std::string& files,
                               std::vector<ListOutput>& outputs, std::string&) {
        seenSteps = steps, seenFiles = files;
        outputs.push_back({"Update/Files/pure/lists.txt", "about the lists"});
        return true;
    };
    std::string error;
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    EXPECT_EQ(seenSteps, readFile(dir_ / "tree" / kStepListPath));
    EXPECT_EQ(seenFiles, readFile(dir_ / "tree" / kFileListPath));
    EXPECT_EQ(readFile(dir_ / "tree/www/Update/Files/pure/lists.txt"), "about the lists");

    options_.output = dir_ / "refused";
    options_.listOutputs = [](const std::string&, const std::string&, std::vector<ListOutput>&,
                              std::string& reason) { return reason = "no statement", false; };
    EXPECT_FALSE(makeRelease(options_, error));
    EXPECT_EQ(error, "no statement");
    EXPECT_FALSE(fs::exists(dir_ / "refused"));
}

TEST_F(ReleaseTest, DryRunPrintsThePlanAndWritesNothing) {
    std::ostringstream plan;
    options_.dryRun = &plan;
    writeFile(dir_ / "v2/.git/HEAD", "ref");
    writeFile(dir_ / "v2/data/.DS_Store", "junk");
    std::string error;
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
    const std::string text = plan.str();
    for (const char* line :
         {"step 2 from ", ": 2 files, 5 bytes", "  changed data/a.dat (2 bytes)",
          "  new     Bin/new.bin (3 bytes)", "  dropped data/old.dat", "file list: 5 files"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find(".git"), std::string::npos) << text;
    EXPECT_EQ(text.find(".DS_Store"), std::string::npos) << text;
}

// A file that becomes a folder is stated by a folder entry, even when the folder is
// empty; a folder that becomes a file ships the file. Nothing of either is "dropped",
// and every version's files can be reached.
TEST_F(ReleaseTest, FilesAndFoldersSwapBetweenVersions) {
    const auto version = [&](const char* name, std::vector<std::string> files) {
        for (const auto& file : files) writeFile(dir_ / name / file, file);
        return dir_ / name;
    };
    options_.versions = {
        version("s1", {"a.dat", "data/x", "data/d/in.dat", "data/d/sub/deep.dat"}),
        version("s2", {"a.dat", "data/x/y", "data/d"}),
        version("s3", {"a.dat", "data/x"}),
    };
    fs::create_directories(dir_ / "s3/data/d");  // an empty folder where a file was
    std::ostringstream plan;
    options_.dryRun = &plan;
    std::string error;
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    for (const char* line :
         {"  new     data/x/y (8 bytes)\n", "  folder  data/x/ (replaces the file of that name)",
          "  new     data/d (6 bytes), replaces the folder of that name\n",
          "  new     data/x (6 bytes), replaces the folder of that name\n",
          "  folder  data/d/ (replaces the file of that name)"})
        EXPECT_NE(plan.str().find(line), std::string::npos) << line << "\n" << plan.str();
    EXPECT_EQ(plan.str().find("dropped"), std::string::npos) << plan.str();

    options_.dryRun = nullptr;
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    const auto entries = [&](int step) {
        return shell("zipinfo -1 " +
                     quoted(options_.output / "www/pds/steps" / (stepName(step) + ".zip")));
    };
    EXPECT_EQ(entries(2), "data/\ndata/d\ndata/x/\ndata/x/y\n");
    EXPECT_EQ(entries(3), "data/\ndata/d/\ndata/x\n");
    // What the steps replace goes with the replacing: no installation removes it again.
    EXPECT_EQ(readFile(options_.output / kFileDropsPath), "quarn file drops 1\n");
    EXPECT_EQ(faultsOf(options_.output), 0u) << lastReport_;
}

// Each step's drops are served, signed, kept by later releases; a name that only changes
// the case of its letters is not dropped (where case is ignored, it is the new file).
TEST_F(ReleaseTest, DroppedFilesAreServedWithTheirStep) {
    std::string error;
    signWithANewKey(7);
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    const fs::path drops = dir_ / "tree" / kFileDropsPath;
    EXPECT_EQ(readFile(drops), "quarn file drops 1\ndrop 3 data/old.dat\n");

    fs::copy(dir_ / "v3", dir_ / "v4", fs::copy_options::recursive);
    fs::remove_all(dir_ / "v4/Bin");
    fs::rename(dir_ / "v4/data/a.dat", dir_ / "v4/data/A.dat");
    ReleaseOptions add = options_;
    add.add = true;
    add.versions = {dir_ / "v4"};
    add.signing->serial = 8;
    ASSERT_TRUE(makeRelease(add, error)) << error;
    EXPECT_EQ(readFile(drops), "quarn file drops 1\ndrop 3 data/old.dat\ndrop 4 Bin/new.bin\n");
    config::release::PublicKey key{};
    ASSERT_TRUE(loadReleasePublicKey(dir_ / "sign.pem", key, error)) << error;
    config::release::Statement statement;
    ASSERT_TRUE(checkReleaseTree(dir_ / "tree/www", key, 1'800'000'000, statement, error)) << error;
    const auto* stated = statement.list(config::drops::kDropsName);
    ASSERT_TRUE(stated);
    EXPECT_EQ(stated->sha256, config::release::sha256Hex(readFile(drops)));
    EXPECT_EQ(faultsOf(dir_ / "tree"), 0u) << lastReport_;
}

TEST_F(ReleaseTest, InputsAreCheckedBeforeAnyWork) {
    const struct {
        const char* what;
        std::function<void(ReleaseOptions&)> change;
        const char* reason;
    } cases[] = {
        {"missing last folder", [&](auto& o) { o.versions.push_back(dir_ / "v9"); }, "v9"},
        {"folder twice", [&](auto& o) { o.versions.push_back(dir_ / "v1/"); }, "twice"},
        {"tree inside a game folder", [&](auto& o) { o.output = dir_ / "v1/tree"; }, "inside"},
        {"standard output", [&](auto& o) { o.output = "-"; }, "folder"},
        {"no parent", [&](auto& o) { o.output = dir_ / "none/tree"; }, "does not exist"},
        {"add to no tree", [&](auto& o) { o.add = true; }, "not a release tree"},
        {"bad server", [&](auto& o) { o.servers = {"ftp://x"}; }, "http://"},
        {"identical versions",
         [&](auto& o) {
             o.versions = {dir_ / "v1", dir_ / "v1copy"};
         },
         "same as the version before"},
    };
    fs::copy(dir_ / "v1", dir_ / "v1copy", fs::copy_options::recursive);
    const auto start = snapshot(dir_);
    for (const auto& c : cases) {
        ReleaseOptions options = options_;
        c.change(options);
        std::string error;
        EXPECT_FALSE(makeRelease(options, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(snapshot(dir_), start) << c.what;
    }
    options_.versions = {dir_ / "v1", dir_ / "v1copy"};
    options_.allowEmpty = true;
    std::string error;
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    EXPECT_TRUE(zipNames(dir_ / "tree/www/pds/steps/step_0002.zip").empty());
}

// A tree keeps the keys and web-seed bases it was published with: another one on --add
// would leave a tree every installed launcher refuses, so it takes an explicit option.
TEST_F(ReleaseTest, AddKeepsTheTreesKeysAndServers) {
    std::string error;
    signWithANewKey(7);
    options_.versions = {dir_ / "v1", dir_ / "v2"};
    options_.servers = {"http://updates.test:8080"};
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    const std::string record = readFile(dir_ / "tree" / kManifestName);
    EXPECT_NE(record.find("check-key " + checkKeyFingerprint(options_.key) + "\n"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("release-key " +
                          releaseKeyFingerprint(publicHalf(options_.signing->key)) + "\n"),
              std::string::npos)
        << record;

    PublicKey otherCheck;
    ASSERT_TRUE(loadPublicKey(kKeys / "other_pub.pem", otherCheck, error)) << error;
    SigningPair otherPair;
    ASSERT_TRUE(generateSigningPair(otherPair, error)) << error;
    writeFile(dir_ / "other_sign.pem", otherPair.privatePem);
    SigningKey otherSign;
    ASSERT_TRUE(loadSigningKey(dir_ / "other_sign.pem", otherSign, error)) << error;

    ReleaseOptions add = options_;
    add.add = true;
    add.versions = {dir_ / "v3"};
    add.servers.clear();
    add.signing->serial = 8;
    const struct {
        const char* what;
        std::function<void(ReleaseOptions&)> change;
        const char* reason;
    } refused[] = {
        {"other check key", [&](auto& o) { o.key = otherCheck; }, "--new-keys"},
        {"other release key", [&](auto& o) { o.signing->key = otherSign; }, "--new-keys"},
        {"unsigned", [&](auto& o) { o.signing.reset(); }, "--unsigned would take away"},
        {"other server", [&](auto& o) { o.servers = {"http://cdn.test"}; }, "--new-server"},
        {"loopback server",
         [&](auto& o) {
             o.servers = {"http://localhost:8080"};
             o.newServer = true;
             o.allowLoopback = false;
         },
         "loopback"},
    };
    const auto start = snapshot(dir_ / "tree");
    for (const auto& c : refused) {
        ReleaseOptions options = add;
        c.change(options);
        bool usage = false;
        EXPECT_FALSE(makeRelease(options, error, &usage)) << c.what;
        EXPECT_TRUE(usage) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(snapshot(dir_ / "tree"), start) << c.what;
    }

    // The tree's own server, given again, is no change.
    add.servers = {"http://updates.test:8080"};
    ASSERT_TRUE(makeRelease(add, error)) << error;
    // Without statements on purpose: the old one would state the old lists, so it goes.
    writeFile(dir_ / "v4/data/a.dat", "a4");
    add.versions = {dir_ / "v4"};
    add.signing.reset();
    add.newKeys = true;
    ASSERT_TRUE(makeRelease(add, error)) << error;
    EXPECT_FALSE(fs::exists(dir_ / "tree/www/Update/Files/pure/release.sig"));
    EXPECT_NE(readFile(dir_ / "tree" / kManifestName).find("release-key none\n"),
              std::string::npos);
}

// The trackers of each step torrent below the tree, by torrent file name, in tier order.
std::map<std::string, std::vector<std::string>> trackersOfSteps(const fs::path& tree) {
    std::map<std::string, std::vector<std::string>> trackers;
    for (const auto& item : fs::directory_iterator(tree / "www/pds" / kTorrentFolder)) {
        const lt::torrent_info info(item.path().string());
        auto& urls = trackers[item.path().filename().string()];
        int tier = 0;
        for (const auto& tracker : info.trackers()) {
            EXPECT_EQ(tracker.tier, tier++) << item.path() << " " << tracker.url;
            urls.push_back(tracker.url);
        }
    }
    return trackers;
}

TEST_F(ReleaseTest, TrackersGoIntoTheStepTorrentsAndStayWithTheTree) {
    std::string error;
    signWithANewKey(7);
    const std::vector<std::string> trackers = {"udp://tracker.test:6969/announce",
                                               "https://tracker2.test/announce"};
    options_.versions = {dir_ / "v1", dir_ / "v2"};
    options_.trackers = trackers;
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    auto steps = trackersOfSteps(dir_ / "tree");
    ASSERT_EQ(steps.size(), 2u);
    for (const auto& [name, urls] : steps) EXPECT_EQ(urls, trackers) << name;
    const std::string record = readFile(dir_ / "tree" / kManifestName);
    EXPECT_NE(record.find("tracker udp://tracker.test:6969/announce\ntracker "
                          "https://tracker2.test/announce\n"),
              std::string::npos)
        << record;
    EXPECT_EQ(faultsOf(dir_ / "tree"), 0u) << lastReport_;

    ReleaseOptions add = options_;
    add.add = true;
    add.versions = {dir_ / "v3"};
    add.trackers.clear();
    add.signing->serial = 8;
    const struct {
        const char* what;
        std::function<void(ReleaseOptions&)> change;
        const char* reason;
    } refused[] = {
        {"other tracker", [](auto& o) { o.trackers = {"udp://other.test:6969"}; }, "--new-tracker"},
        {"one of the two", [&](auto& o) { o.trackers = {trackers[0]}; }, "--new-tracker"},
        {"not an announce address", [](auto& o) { o.trackers = {"ftp://tracker.test/"}; },
         "udp://"},
        {"no host", [](auto& o) { o.trackers = {"udp://:6969"}; }, "udp://"},
        {"blank inside", [](auto& o) { o.trackers = {"http://t.test/a b"}; }, "udp://"},
        {"loopback tracker",
         [](auto& o) {
             o.trackers = {"http://127.0.0.1:6969/announce"};
             o.newTrackers = true;
             o.allowLoopback = false;
         },
         "loopback"},
    };
    const auto start = snapshot(dir_ / "tree");
    for (const auto& c : refused) {
        ReleaseOptions options = add;
        c.change(options);
        EXPECT_FALSE(makeRelease(options, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(snapshot(dir_ / "tree"), start) << c.what;
    }

    // Without --tracker the added step takes the tree's; the ones before keep theirs.
    ASSERT_TRUE(makeRelease(add, error)) << error;
    steps = trackersOfSteps(dir_ / "tree");
    ASSERT_EQ(steps.size(), 3u);
    for (const auto& [name, urls] : steps) EXPECT_EQ(urls, trackers) << name;

    // Another set, or none at all, only when asked for.
    fs::copy(dir_ / "v3", dir_ / "v4", fs::copy_options::recursive);
    writeFile(dir_ / "v4/data/a.dat", "a4");
    add.versions = {dir_ / "v4"};
    add.newTrackers = true;
    add.signing->serial = 9;
    ASSERT_TRUE(makeRelease(add, error)) << error;
    steps = trackersOfSteps(dir_ / "tree");
    ASSERT_EQ(steps.size(), 4u);
    std::size_t withTrackers = 0;
    for (const auto& [name, urls] : steps) withTrackers += urls == trackers;
    EXPECT_EQ(withTrackers, 3u);
    EXPECT_EQ(readFile(dir_ / "tree" / kManifestName).find("tracker "), std::string::npos);
    EXPECT_EQ(faultsOf(dir_ / "tree"), 0u) << lastReport_;
}

TEST_F(ReleaseTest, VerifyChecksTheTrackersOfStepTorrents) {
    std::string error;
    options_.versions = {dir_ / "v1"};
    options_.trackers = {"http://127.0.0.1:6969/announce"};
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    ServedTree loopback;
    loopback.root = dir_ / "tree";
    loopback.mask = options_.mask;
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(verifyTree(loopback, treeChecks(), out), 0u);
    ASSERT_EQ(loopback.warnings.size(), 1u);
    EXPECT_NE(loopback.warnings[0].find("127.0.0.1:6969"), std::string::npos);
    EXPECT_NE(loopback.warnings[0].find("loopback"), std::string::npos);

    // A torrent edited by hand to name a tracker no client can announce to.
    const fs::path torrent = fs::directory_iterator(dir_ / "tree/www/pds" / kTorrentFolder)->path();
    lt::create_torrent edited{lt::torrent_info(torrent.string())};
    edited.add_tracker("ftp://tracker.test/announce", 1);
    std::string bytes;
    lt::bencode(std::back_inserter(bytes), edited.generate());
    writeFile(torrent, bytes);
    ServedTree bad;
    bad.root = dir_ / "tree";
    bad.mask = options_.mask;
    EXPECT_EQ(verifyTree(bad, treeChecks(), out), 1u);
    std::fclose(out);
    ASSERT_EQ(bad.faults.size(), 1u);
    EXPECT_EQ(bad.faults[0].kind, "torrent-tracker-unusable");
    EXPECT_NE(bad.faults[0].message.find("ftp://tracker.test/announce"), std::string::npos);
}

TEST(LoopbackServer, NamesThisMachineOnly) {
    const struct {
        const char* server;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:8080", true},   {"http://127.3.4.5", true},
        {"https://localhost", true},       {"http://LOCALHOST:80/x", true},
        {"http://a.localhost", true},      {"http://[::1]:8080", true},
        {"http://0.0.0.0:8080", true},     {"http://user@127.0.0.1", true},
        {"http://updates.example", false}, {"http://127.example.com", false},
        {"http://10.0.0.1:8080", false},   {"https://[2001:db8::1]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLoopbackServer(c.server), c.loopback) << c.server;
}

}  // namespace
}  // namespace publisher
