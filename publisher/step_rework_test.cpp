#include "publisher/step_rework.h"

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <libtorrent/torrent_info.hpp>
#include <map>
#include <set>
#include <sstream>

#include "launcher/logic/check_value.h"
#include "publisher/manifest.h"
#include "publisher/served_drops.h"
#include "publisher/sign_release.h"
#include "publisher/test_support.h"
#include "publisher/text_formats.h"
#include "publisher/tree_check.h"
#include "tests/support/wide_path.h"

namespace publisher {
namespace {

using namespace publisher::testing;

// Entry names of a ZIP, folders with their "/", and the mode of each file.
std::map<std::string, unsigned> zipEntries(const fs::path& path) {
    std::map<std::string, unsigned> entries;
    archive* zip = archive_read_new();
    archive_read_support_format_zip(zip);
    EXPECT_EQ(archive_read_open_filename(zip, path.c_str(), 1 << 16), ARCHIVE_OK) << path;
    archive_entry* entry;
    while (archive_read_next_header(zip, &entry) == ARCHIVE_OK) {
        std::string name = archive_entry_pathname(entry);
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            if (name.back() != '/') name += '/';
            entries[name] = 0;
        } else {
            entries[name] = archive_entry_perm(entry) & 0777u;
        }
    }
    archive_read_free(zip);
    return entries;
}

// The time each file entry of a ZIP stores.
std::map<std::string, std::int64_t> zipTimes(const fs::path& path) {
    std::map<std::string, std::int64_t> times;
    archive* zip = archive_read_new();
    archive_read_support_format_zip(zip);
    EXPECT_EQ(archive_read_open_filename(zip, path.c_str(), 1 << 16), ARCHIVE_OK) << path;
    archive_entry* entry;
    while (archive_read_next_header(zip, &entry) == ARCHIVE_OK)
        if (archive_entry_filetype(entry) == AE_IFREG)
            times[archive_entry_pathname(entry)] = archive_entry_mtime(entry);
    archive_read_free(zip);
    return times;
}

std::set<std::string> fileNames(const std::map<std::string, unsigned>& entries) {
    std::set<std::string> names;
    for (const auto& [name, mode] : entries)
        if (name.back() != '/') names.insert(name);
    return names;
}

class StepReworkTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // Version 1: the base game, with a file "maps" that becomes a folder in version 3.
        // Version 2: a.dat changed, Bin/new.bin added. Version 3: a new quarn.exe, old.dat
        // dropped, keep.dat executable, extra.dat added. Version 4: a.dat changed again.
        writeFile(dir_ / "v1/quarn.exe", "exe 1");
        writeFile(dir_ / "v1/data/a.dat", "a1");
        writeFile(dir_ / "v1/data/keep.dat", std::string(50000, 'k'));
        writeFile(dir_ / "v1/data/old.dat", "old");
        writeFile(dir_ / "v1/maps", "maps as a file");
        fs::copy(dir_ / "v1", dir_ / "v2", fs::copy_options::recursive);
        writeFile(dir_ / "v2/data/a.dat", "a2");
        writeFile(dir_ / "v2/Bin/new.bin", "new");
        fs::copy(dir_ / "v2", dir_ / "v3", fs::copy_options::recursive);
        writeFile(dir_ / "v3/quarn.exe", "exe 3");
        fs::remove(dir_ / "v3/data/old.dat");
        fs::permissions(dir_ / "v3/data/keep.dat", fs::perms(0755));
        writeFile(dir_ / "v3/data/extra.dat", "extra");
        fs::remove(dir_ / "v3/maps");
        writeFile(dir_ / "v3/maps/one.map", "map");
        fs::copy(dir_ / "v3", dir_ / "v4", fs::copy_options::recursive);
        writeFile(dir_ / "v4/data/a.dat", "a4");
        // Each version's files carry a time of their own, long before the tree's copies.
        for (int v = 1; v <= 4; ++v)
            for (const auto& item :
                 fs::recursive_directory_iterator(dir_ / ("v" + std::to_string(v))))
                if (item.is_regular_file())
                    fs::last_write_time(item.path(), fs::file_time_type::clock::now() -
                                                         std::chrono::hours(24 * (10 - v)));

        std::string error;
        ASSERT_TRUE(loadPublicKey(kKeys / "check_pub.pem", options_.key, error)) << error;
        ASSERT_TRUE(logic::loadCheckKey(shell("od -An -v -tx1 " + quoted(kKeys / "check.der"))));
        SigningPair pair;
        ASSERT_TRUE(generateSigningPair(pair, error)) << error;
        writeFile(dir_ / "sign.pem", pair.privatePem);
        options_.signing.emplace();
        ASSERT_TRUE(loadSigningKey(dir_ / "sign.pem", options_.signing->key, error)) << error;
        options_.signing->serial = 7;
        options_.signing->expires = 4'000'000'000;
        options_.output = dir_ / "tree";
        options_.mask = {1, 2, 3, 4};
        options_.port = 18124;
        options_.allowLoopback = true;
    }

    void publish(std::vector<std::string> versions) {
        options_.versions.clear();
        for (const auto& v : versions) options_.versions.push_back(dir_ / v);
        std::string error;
        ASSERT_TRUE(makeRelease(options_, error)) << error;
    }

    // Options of the next command on the tree: the next serial.
    ReleaseOptions next() {
        ReleaseOptions options = options_;
        options.versions.clear();
        options.signing->serial = ++serial_;
        return options;
    }

    void add(const std::string& version) {
        ReleaseOptions options = next();
        options.add = true;
        options.versions = {dir_ / version};
        std::string error;
        ASSERT_TRUE(makeRelease(options, error)) << error;
    }

    fs::path www() const { return dir_ / "tree/www"; }

    std::vector<Step> listedSteps() {
        std::vector<Step> steps;
        std::string error;
        EXPECT_TRUE(readUrlInfo(readFile(dir_ / "tree" / kStepListPath), steps, error)) << error;
        return steps;
    }

    std::vector<int> listedVersions() {
        std::vector<int> versions;
        for (const auto& step : listedSteps()) versions.push_back(step.version);
        return versions;
    }

    // The statement, checked; its steps' versions.
    std::vector<int> statedVersions() {
        std::string error;
        config::release::PublicKey key{};
        EXPECT_TRUE(loadReleasePublicKey(dir_ / "sign.pem", key, error)) << error;
        config::release::Statement statement;
        EXPECT_TRUE(checkReleaseTree(www(), key, 1'800'000'000, statement, error)) << error;
        EXPECT_EQ(statement.serial, serial_);
        std::vector<int> versions;
        for (const auto& step : statement.steps) versions.push_back(step.version);
        return versions;
    }

    // Name and CRC of every entry of the served file list but the clone list (whose
    // check value is encrypted anew for each version).
    std::map<std::string, std::uint32_t> listedFiles(const fs::path& tree = {}) {
        std::string raw, error;
        std::vector<FileListEntry> entries;
        EXPECT_TRUE(unpackFileList(readFile((tree.empty() ? dir_ / "tree" : tree) / kFileListPath),
                                   options_.mask, raw, error))
            << error;
        EXPECT_TRUE(parseFileList(raw, entries, error)) << error;
        std::map<std::string, std::uint32_t> files;
        for (const auto& entry : entries)
            if (entry.name != "launcher/clone/launcher.cfg") files[entry.name] = entry.crc;
        return files;
    }

    std::map<std::string, std::uint32_t> listedFilesOf(const std::string& version) {
        ReleaseOptions options = options_;
        options.output = dir_ / ("only_" + version);
        options.versions = {dir_ / version};
        options.signing.reset();
        std::string error;
        EXPECT_TRUE(makeRelease(options, error)) << error;
        return listedFiles(options.output);
    }

    std::size_t faults() {
        ServedTree served;
        served.root = dir_ / "tree";
        served.mask = options_.mask;
        std::FILE* out = std::tmpfile();
        const std::size_t count = verifyTree(served, treeChecks(), out);
        std::rewind(out);
        char line[512];
        report_.clear();
        while (std::fgets(line, sizeof line, out)) report_ += line;
        std::fclose(out);
        return count;
    }

    // Every file and link below the tree (links by their target), with its bytes.
    std::map<std::string, std::string> snapshot() {
        std::map<std::string, std::string> files;
        const fs::path root = dir_ / "tree";
        for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
            const std::string name = it->path().lexically_relative(root).generic_string();
            if (name == "publish.lock") continue;
            if (it->is_symlink())
                files[name] = "-> " + fs::read_symlink(it->path()).string();
            else if (it->is_regular_file())
                files[name] = readFile(it->path());
            else if (it->is_directory())
                files[name + "/"] = "";
        }
        return files;
    }

    ReleaseOptions options_;
    std::uint64_t serial_ = 7;
    std::string report_;
};

// Installations at the withdrawn version get the version before back through a new
// version; the others skip the withdrawn step, which is neither listed nor stated.
TEST_F(StepReworkTest, WithdrawPublishesTheVersionBeforeUnderTheNextNumber) {
    publish({"v1", "v2"});
    add("v3");
    const auto v2Files = listedFilesOf("v2");
    std::string error;
    ASSERT_TRUE(withdrawStep(next(), std::nullopt, {}, error)) << error;

    EXPECT_EQ(listedVersions(), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(statedVersions(), (std::vector<int>{1, 2, 4}));
    const Step step = listedSteps().back();
    EXPECT_EQ(step.fileurl, "steps/step_0004.zip");
    EXPECT_TRUE(logic::verifyFile(widePath(www() / "pds" / step.fileurl), step.validation));
    // What version 3 changed, as version 2 had it: the old quarn.exe and its clone list,
    // keep.dat without its execute bits, old.dat back, the file "maps" back.
    const auto entries = zipEntries(www() / "pds" / step.fileurl);
    EXPECT_EQ(fileNames(entries), (std::set<std::string>{"quarn.exe", "launcher/clone/launcher.cfg",
                                                         "data/keep.dat", "data/old.dat", "maps"}));
    EXPECT_EQ(entries.at("data/keep.dat"), 0644u);
    // What version 3 added goes; version 3's own drop goes with its step.
    EXPECT_EQ(readFile(dir_ / "tree" / kFileDropsPath),
              "quarn file drops 1\ndrop 4 data/extra.dat\n");
    EXPECT_EQ(listedFiles(), v2Files);
    EXPECT_EQ(readFile(www() / "pds/Real/quarn.exe"), "exe 1");
    EXPECT_EQ(readFile(www() / "Update/Files_2/pure/quarn.exe"), "exe 1");
    Manifest record;
    ASSERT_TRUE(
        parseManifest(readFile(dir_ / "tree" / kManifestName), www() / "pds/Real", record, error))
        << error;
    EXPECT_EQ(record.version, 4);
    // The withdrawn step stays, unlisted, for players who are fetching it.
    EXPECT_TRUE(fs::exists(www() / "pds/steps/step_0003.zip"));
    EXPECT_TRUE(fs::exists(www() / "pds/torrents/step_0003.torrent"));
    EXPECT_EQ(faults(), 0u) << report_;

    // Numbers never go back: the next release is version 5.
    add("v4");
    EXPECT_EQ(listedVersions(), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(faults(), 0u) << report_;
}

// Without the repair copies of the version before, its game folder stands in.
TEST_F(StepReworkTest, WithdrawTakesTheGameFolderWhenTheCopiesAreGone) {
    publish({"v1", "v2"});
    add("v3");
    add("v4");  // real_0002 goes: the tree keeps the copies of the newest two versions
    ASSERT_FALSE(fs::exists(www() / "pds/real_0002"));
    ASSERT_TRUE(fs::exists(www() / "pds/real_0003"));
    std::string error;
    ASSERT_TRUE(withdrawStep(next(), 4, {}, error)) << error;
    EXPECT_EQ(listedVersions(), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(readFile(www() / "pds/Real/data/a.dat"), "a2");
    EXPECT_EQ(faults(), 0u) << report_;

    // Withdrawing 5 goes back to 3, whose copies are gone now (5 held those of 2).
    bool usage = false;
    EXPECT_FALSE(withdrawStep(next(), std::nullopt, {}, error, &usage));
    EXPECT_FALSE(usage);
    EXPECT_NE(error.find("--folder"), std::string::npos) << error;
    ASSERT_TRUE(withdrawStep(next(), std::nullopt, dir_ / "v3", error)) << error;
    EXPECT_EQ(listedVersions(), (std::vector<int>{1, 2, 3, 6}));
    EXPECT_EQ(listedFiles(), listedFilesOf("v3"));
    EXPECT_EQ(faults(), 0u) << report_;
}

// Squashing: one archive of every file of the base version under a new name, a folder
// entry where an older step installed a file, the drops of everything older steps
// installed that it lacks; steps above stay, and so do the served files.
// The steps a rework publishes name the tree's trackers, as an added one does.
TEST_F(StepReworkTest, ReworkedStepsNameTheTreesTrackers) {
    options_.trackers = {"udp://tracker.test:6969/announce"};
    publish({"v1", "v2"});
    add("v3");
    options_.trackers.clear();  // the reworks read them from the tree
    const auto trackersOfListedSteps = [&] {
        std::vector<std::string> urls;
        for (const Step& step : listedSteps()) {
            const lt::torrent_info info((www() / "pds" / step.torrenturl).string());
            for (const auto& tracker : info.trackers()) urls.push_back(tracker.url);
        }
        return urls;
    };
    const std::string tracker = "udp://tracker.test:6969/announce";
    std::string error;
    ASSERT_TRUE(withdrawStep(next(), std::nullopt, {}, error)) << error;
    EXPECT_EQ(listedVersions(), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(trackersOfListedSteps(), std::vector<std::string>(3, tracker));
    ASSERT_TRUE(squashSteps(next(), 4, error)) << error;
    EXPECT_EQ(listedVersions(), (std::vector<int>{4}));
    EXPECT_EQ(trackersOfListedSteps(), std::vector<std::string>{tracker});
}

TEST_F(StepReworkTest, SquashReplacesTheStepsUpToTheBase) {
    publish({"v1", "v2"});
    add("v3");
    add("v4");
    const std::string fileList = readFile(dir_ / "tree" / kFileListPath);
    const std::string step4 = readFile(www() / "pds/steps/step_0004.zip");
    std::string error;
    ASSERT_TRUE(squashSteps(next(), 3, error)) << error;

    EXPECT_EQ(listedVersions(), (std::vector<int>{3, 4}));
    EXPECT_EQ(statedVersions(), (std::vector<int>{3, 4}));
    const auto steps = listedSteps();
    EXPECT_EQ(steps[0].fileurl, "steps/step_0003_base.zip");
    EXPECT_EQ(steps[0].torrenturl, "torrents/step_0003_base.torrent");
    EXPECT_EQ(steps[1].fileurl, "steps/step_0004.zip");
    EXPECT_TRUE(logic::verifyFile(widePath(www() / "pds" / steps[0].fileurl), steps[0].validation));
    const auto entries = zipEntries(www() / "pds" / steps[0].fileurl);
    EXPECT_EQ(
        fileNames(entries),
        (std::set<std::string>{"quarn.exe", "launcher/clone/launcher.cfg", "data/a.dat",
                               "data/keep.dat", "data/extra.dat", "Bin/new.bin", "maps/one.map"}));
    EXPECT_TRUE(entries.count("maps/"));
    EXPECT_EQ(entries.at("data/keep.dat"), 0755u);
    // Each file with the time the step that shipped it stored, not that of its copy.
    const auto times = zipTimes(www() / "pds" / steps[0].fileurl);
    EXPECT_EQ(times.at("Bin/new.bin"),
              zipTimes(www() / "pds/steps/step_0002.zip").at("Bin/new.bin"));
    EXPECT_EQ(times.at("data/extra.dat"),
              zipTimes(www() / "pds/steps/step_0003.zip").at("data/extra.dat"));
    EXPECT_EQ(readFile(dir_ / "tree" / kFileDropsPath),
              "quarn file drops 1\ndrop 3 data/old.dat\n");
    EXPECT_EQ(readFile(dir_ / "tree" / kFileListPath), fileList);
    EXPECT_EQ(readFile(www() / "pds/steps/step_0004.zip"), step4);
    for (const char* old : {"step_0001", "step_0002", "step_0003"})
        EXPECT_TRUE(fs::exists(www() / "pds/steps" / (std::string(old) + ".zip"))) << old;
    EXPECT_EQ(faults(), 0u) << report_;

    // Squashed again to the newest version: from the record, and under a name of its own.
    ASSERT_TRUE(squashSteps(next(), 4, error)) << error;
    EXPECT_EQ(listedVersions(), (std::vector<int>{4}));
    EXPECT_EQ(listedSteps()[0].fileurl, "steps/step_0004_base.zip");
    EXPECT_EQ(zipTimes(www() / "pds/steps/step_0004_base.zip").at("Bin/new.bin"),
              times.at("Bin/new.bin"));
    EXPECT_EQ(readFile(dir_ / "tree" / kFileDropsPath),
              "quarn file drops 1\ndrop 4 data/old.dat\n");
    EXPECT_EQ(faults(), 0u) << report_;
    ASSERT_TRUE(squashSteps(next(), 4, error)) << error;
    EXPECT_EQ(listedSteps()[0].fileurl, "steps/step_0004_base_2.zip");
    EXPECT_EQ(readFile(www() / "pds/steps/step_0004_base_2.zip"),
              readFile(www() / "pds/steps/step_0004_base.zip"));

    // The week after: a new step on top.
    writeFile(dir_ / "v5/data/a.dat", "a5");
    fs::copy(dir_ / "v4/quarn.exe", dir_ / "v5/quarn.exe");
    add("v5");
    EXPECT_EQ(listedVersions(), (std::vector<int>{4, 5}));
    EXPECT_EQ(faults(), 0u) << report_;
}

TEST_F(StepReworkTest, RefusalsChangeNothing) {
    publish({"v1", "v2"});
    add("v3");
    add("v4");  // copies of 3 and 4 only
    const auto before = snapshot();
    const struct {
        const char* what;
        std::function<bool(std::string&, bool*)> run;
        bool usage;
        const char* says;
    } cases[] = {
        {"withdraw a version that is not the newest",
         [&](std::string& e, bool* u) { return withdrawStep(next(), 3, {}, e, u); }, true,
         "newest"},
        {"withdraw with a game folder that is none",
         [&](std::string& e, bool* u) { return withdrawStep(next(), 4, dir_ / "nowhere", e, u); },
         false, "not a folder"},
        {"squash above the newest version",
         [&](std::string& e, bool* u) { return squashSteps(next(), 5, e, u); }, true, "above"},
        {"squash a version whose copies are gone",
         [&](std::string& e, bool* u) { return squashSteps(next(), 2, e, u); }, false, "gone"},
        {"without a signing key",
         [&](std::string& e, bool* u) {
             ReleaseOptions options = next();
             options.signing.reset();
             return squashSteps(options, 4, e, u);
         },
         true, "--sign-key"},
        {"another check key",
         [&](std::string& e, bool* u) {
             ReleaseOptions options = next();
             std::string ignored;
             EXPECT_TRUE(loadPublicKey(kKeys / "other_pub.pem", options.key, ignored)) << ignored;
             return squashSteps(options, 4, e, u);
         },
         true, "check key"},
    };
    for (const auto& c : cases) {
        std::string error;
        bool usage = false;
        EXPECT_FALSE(c.run(error, &usage)) << c.what;
        EXPECT_EQ(usage, c.usage) << c.what << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(snapshot(), before) << c.what;
    }

    // A tree of one step has nothing to go back to; a tree without a statement is not
    // reworked (launchers that require one would refuse the new list).
    options_.output = dir_ / "single";
    publish({"v1"});
    std::string error;
    EXPECT_FALSE(withdrawStep(next(), std::nullopt, {}, error));
    EXPECT_NE(error.find("only step"), std::string::npos) << error;
    options_.output = dir_ / "unsigned";
    auto signing = options_.signing;
    options_.signing.reset();
    publish({"v1", "v2"});
    options_.signing = signing;
    EXPECT_FALSE(squashSteps(next(), 2, error));
    EXPECT_NE(error.find("statement"), std::string::npos) << error;
    EXPECT_FALSE(withdrawStep(next(), std::nullopt, {}, error));
    EXPECT_NE(error.find("statement"), std::string::npos) << error;
}

// A failure after the statement, drops and repair copies were replaced puts all of them
// back and takes the new archive away.
TEST_F(StepReworkTest, FailureLeavesTheTreeAsItWas) {
    publish({"v1", "v2"});
    add("v3");
    const fs::path list = dir_ / "tree" / kFileListPath;
    fs::rename(list, dir_ / "list");
    writeFile(list / "x", "x");  // a folder where the file list belongs
    const auto before = snapshot();
    std::string error;
    EXPECT_FALSE(withdrawStep(next(), std::nullopt, {}, error));
    EXPECT_EQ(snapshot(), before);

    // Squash writes no file list; the file manifest stands in.
    fs::remove_all(list);
    fs::rename(dir_ / "list", list);
    const fs::path manifest = dir_ / "tree" / kFileManifestPath;
    fs::rename(manifest, dir_ / "manifest");
    writeFile(manifest / "x", "x");
    const auto beforeSquash = snapshot();
    EXPECT_FALSE(squashSteps(next(), 3, error));
    EXPECT_EQ(snapshot(), beforeSquash);
    fs::remove_all(manifest);
    fs::rename(dir_ / "manifest", manifest);
    --serial_;
    EXPECT_EQ(faults(), 0u) << report_;
}

TEST_F(StepReworkTest, DryRunPrintsTheNewListAndWritesNothing) {
    publish({"v1", "v2"});
    add("v3");
    const auto before = snapshot();
    std::ostringstream out;
    ReleaseOptions options = next();
    options.dryRun = &out;
    std::string error;
    ASSERT_TRUE(withdrawStep(options, std::nullopt, {}, error)) << error;
    EXPECT_NE(out.str().find("step list: 1 2 4\n"), std::string::npos) << out.str();
    out.str("");
    ASSERT_TRUE(squashSteps(options, 3, error)) << error;
    EXPECT_NE(out.str().find("step list: 3\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("dropped data/old.dat"), std::string::npos) << out.str();
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace publisher
