#include "publisher/release.h"

#include <archive.h>
#include <archive_entry.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <libtorrent/torrent_info.hpp>
#include <set>

#include "launcher/logic/check_value.h"
#include "publisher/test_support.h"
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
        fs::permissions(dir_ / "v3/data/keep.dat", fs::perms::owner_exec, fs::perm_options::add);

        std::string error;
        ASSERT_TRUE(loadPublicKey(kKeys / "check_pub.pem", options_.key, error)) << error;
        ASSERT_TRUE(loadCheckKey(shell("od -An -v -tx1 " + quoted(kKeys / "check.der"))));
        options_.versions = {dir_ / "v1", dir_ / "v2", dir_ / "v3"};
        options_.output = dir_ / "tree";
        options_.mask = {1, 2, 3, 4};
        options_.port = 18123;
    }

    ReleaseOptions options_;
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
        EXPECT_TRUE(verifyFile(widePath(archive), step.get<std::string>("validation"))) << n;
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
    EXPECT_TRUE(verifyFile(widePath(www / "Update/Files_2/pure/quarn.exe"),
                           entry.get<std::string>("<xmlattr>.check")));

    const std::string config = readFile(dir_ / "tree/nginx.conf");
    EXPECT_NE(config.find("listen 127.0.0.1:18123;"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir_ / "tree/logs"));
    EXPECT_FALSE(fs::exists(dir_ / "tree/work"));
}

TEST_F(ReleaseTest, SignedTreeStatesEveryListAndArchive) {
    std::string error;
    const SigningPair pair = generateSigningPair(error);
    writeFile(dir_ / "sign.pem", pair.privatePem);
    options_.signing.emplace();
    ASSERT_TRUE(loadSigningKey(dir_ / "sign.pem", options_.signing->key, error)) << error;
    options_.signing->serial = 7;
    options_.signing->expires = 4'000'000'000;
    ASSERT_TRUE(makeRelease(options_, error)) << error;
    release::PublicKey key{};
    ASSERT_TRUE(loadReleasePublicKey(dir_ / "sign.pem", key, error)) << error;
    const auto statement = checkReleaseTree(dir_ / "tree/www", key, 1'800'000'000, error);
    ASSERT_TRUE(statement) << error;
    EXPECT_EQ(statement->serial, 7u);
    EXPECT_EQ(statement->lists.size(), 2u);
    ASSERT_EQ(statement->steps.size(), 3u);
    EXPECT_EQ(statement->steps[2].version, 3);
    EXPECT_EQ(statement->steps[2].fileurl, "steps/step_0003.zip");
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

}  // namespace
}  // namespace publisher
