#include <archive.h>
#include <archive_entry.h>

#include <libtorrent/torrent_info.hpp>
#include <map>

#include "publisher/step_archive.h"
#include "publisher/test_support.h"
#include "publisher/torrent_maker.h"

namespace publisher {
namespace {

using namespace publisher::testing;

// Every file of a ZIP with its content, read with libarchive as the archive library does.
std::map<std::string, std::string> readZip(const fs::path& path) {
    // Keyed by path, so a comparison does not depend on the order of entries in the archive.
    std::map<std::string, std::string> files;
    archive* zip = archive_read_new();
    archive_read_support_format_zip(zip);
    EXPECT_EQ(archive_read_open_filename(zip, path.c_str(), 1 << 16), ARCHIVE_OK);
    archive_entry* entry;
    // Anything but ARCHIVE_OK ends the loop, a damaged header as well as the regular end; files
    // lost that way show up when the caller compares the map.
    while (archive_read_next_header(zip, &entry) == ARCHIVE_OK) {
        // Directory entries are passed over, so callers see regular files only.
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        // The buffer takes the size stated in the entry's header, and the read must deliver
        // exactly that many bytes; an empty file expects 0.
        std::string content(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
        EXPECT_EQ(archive_read_data(zip, content.data(), content.size()),
                  static_cast<la_ssize_t>(content.size()));
        files[archive_entry_pathname(entry)] = content;
    }
    archive_read_free(zip);
    return files;
}

class ArchiveTorrentTest : public ScratchTest {
protected:
    // Three different cases: a large, well compressible file two folders down, an executable and
    // an empty file. The list comes back sorted by name, which lets a test address an entry by its
    // index.
    std::vector<GameFile> folder() {
        writeFile(dir_ / "changes/data/map/one.dat", std::string(300000, 'm'));
        writeFile(dir_ / "changes/quarn.exe", "exe");
        // All bits except writing by others make 0775, which zipinfo shows as rwxrwxr-x. Setting
        // the mode outright keeps it independent of the umask.
        fs::permissions(dir_ / "changes/quarn.exe", fs::perms::all & ~fs::perms::others_write);
        writeFile(dir_ / "changes/empty.txt", "");
        std::vector<GameFile> files;
        std::string error;
        EXPECT_TRUE(collectGameFiles(dir_ / "changes", files, error)) << error;
        return files;
    }
};

TEST_F(ArchiveTorrentTest, ArchiveListsWithUnzipAndReadsWithLibarchive) {
    std::string error;
    const fs::path zip = dir_ / "step_0001.zip";
    ASSERT_TRUE(packStepArchive(folder(), zip, error)) << error;
    const std::string listing = shell("unzip -l " + quoted(zip));
    for (const char* name : {"data/map/one.dat", "data/map/", "quarn.exe", "empty.txt"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
    shell("unzip -tq " + quoted(zip));  // CRCs and structure, no extra bytes
    // Each file's mode, marked as made on Unix so that readers apply it.
    const std::string details = shell("zipinfo " + quoted(zip));
    // Finds the zipinfo line that ends in the name and returns its first ten characters, the file
    // type and mode, plus the host mark, as in "-rwxrwxr-x unx". The blank before the name keeps
    // "one.dat" from matching "data/map/one.dat". For a match on the very first line rfind gives
    // npos, and adding 1 wraps it to 0, the start of the text. A name that is not listed gives an
    // empty string.
    const auto listed = [&](const std::string& name) {
        const auto end = details.find(" " + name + "\n");
        if (end == std::string::npos) return std::string();
        const auto start = details.rfind('\n', end) + 1;
        return details.substr(start, 10) +
               (details.substr(start, end - start).find(" unx ") != std::string::npos
                    ? " unx"
                    : " other host");
    };
    EXPECT_EQ(listed("quarn.exe"), "-rwxrwxr-x unx") << details;
    EXPECT_EQ(listed("data/map/one.dat"), "-rw-r--r-- unx") << details;
    EXPECT_EQ(readZip(zip),
              (std::map<std::string, std::string>{{"data/map/one.dat", std::string(300000, 'm')},
                                                  {"empty.txt", ""},
                                                  {"quarn.exe", "exe"}}));
    // The 300000 equal bytes shrink to far less than this limit, while stored uncompressed they
    // would exceed it thirty times over.
    EXPECT_LT(fs::file_size(zip), 10000u);  // compressed
}

TEST_F(ArchiveTorrentTest, EntryTimesComeFromTheFilesOrSourceDateEpoch) {
    auto files = folder();
    // Set back by 400 days, the executable's time is clearly apart from those of the other two
    // files, which were written just now; a single time used for every entry would be noticed.
    fs::last_write_time(dir_ / "changes/quarn.exe",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    std::string scanError;
    // Scanned again because the list from folder() was made before the time was changed.
    ASSERT_TRUE(collectGameFiles(dir_ / "changes", files, scanError)) << scanError;
    // Unlike readZip this keeps directories too, under names with a trailing slash such as
    // "data/".
    const auto times = [&](const fs::path& zip) {
        std::map<std::string, std::time_t> found;
        archive* reader = archive_read_new();
        archive_read_support_format_zip(reader);
        EXPECT_EQ(archive_read_open_filename(reader, zip.c_str(), 1 << 16), ARCHIVE_OK);
        archive_entry* entry;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK)
            found[archive_entry_pathname(entry)] = archive_entry_mtime(entry);
        archive_read_free(reader);
        return found;
    };
    std::string error;
    ASSERT_TRUE(packStepArchive(files, dir_ / "own.zip", error)) << error;
    const auto own = times(dir_ / "own.zip");
    EXPECT_EQ(own.at("quarn.exe"),
              files[2].mtime);                   // sorted: data/map/one.dat, empty.txt, quarn.exe
    EXPECT_EQ(own.at("data/"), files[0].mtime);  // the newest file's time, not the packing time

    // The variable is set for this one call and removed right after it, so that later tests in the
    // process pack with the files' own times again.
    setenv("SOURCE_DATE_EPOCH", "1600000000", 1);
    ASSERT_TRUE(packStepArchive(files, dir_ / "clamped.zip", error)) << error;
    unsetenv("SOURCE_DATE_EPOCH");
    const auto clamped = times(dir_ / "clamped.zip");
    EXPECT_EQ(clamped.at("data/map/one.dat"), 1600000000);
    EXPECT_EQ(clamped.at("data/"), 1600000000);
    // The variable is an upper limit, not a replacement: a time before it stays, a later one is
    // lowered to it. The two entries above are newer than the limit and so take exactly its value.
    EXPECT_EQ(clamped.at("quarn.exe"), std::min<std::time_t>(files[2].mtime, 1600000000));
}

// Large files are deflated in pieces on several threads: the pieces join into one
// stream, the archive is the same bytes whatever the number of threads, and a file that
// another program shortens meanwhile fails the pack.
TEST_F(ArchiveTorrentTest, PiecesOfLargeFilesJoinIntoTheSameArchiveOnAnyThreads) {
    std::string text, noise;
    for (int i = 0; text.size() < (std::size_t{5} << 20) + 12345; ++i)
        text += "line " + std::to_string(i * 7919 % 100003) + " of a large text\n";
    std::uint64_t x = 88172645463325252ull;
    while (noise.size() < (std::size_t{3} << 20) + 1) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        noise.push_back(static_cast<char>(x));
    }
    writeFile(dir_ / "big/data/text.txt", text);
    writeFile(dir_ / "big/data/noise.bin", noise);
    writeFile(dir_ / "big/data/exactly.bin", std::string(std::size_t{1} << 20, 'e'));
    writeFile(dir_ / "big/small.txt", "small");
    std::vector<GameFile> files;
    std::string error;
    ASSERT_TRUE(collectGameFiles(dir_ / "big", files, error)) << error;
    ASSERT_TRUE(packStepArchive(files, dir_ / "one.zip", error, nullptr, {}, 1)) << error;
    ASSERT_TRUE(packStepArchive(files, dir_ / "eight.zip", error, nullptr, {}, 8)) << error;
    EXPECT_EQ(readFile(dir_ / "one.zip"), readFile(dir_ / "eight.zip"));
    shell("unzip -tq " + quoted(dir_ / "eight.zip"));
    const auto read = readZip(dir_ / "eight.zip");
    EXPECT_EQ(read.at("data/text.txt"), text);
    EXPECT_EQ(read.at("data/noise.bin"), noise);
    EXPECT_EQ(read.at("data/exactly.bin"), std::string(std::size_t{1} << 20, 'e'));
    EXPECT_EQ(read.at("small.txt"), "small");
    // Primed pieces pack about as small as one stream in one go (gzip at the same level).
    const double whole =
        std::stod(shell("gzip -6nc " + quoted(dir_ / "big/data/text.txt") + " | wc -c"));
    const std::string sizes = shell("zipinfo -l " + quoted(dir_ / "eight.zip") +
                                    " data/text.txt | awk '{print $6}' | head -1");
    EXPECT_LT(std::stod(sizes), whole * 1.01) << sizes;

    writeFile(dir_ / "big/data/text.txt", text.substr(0, text.size() / 2));  // shortened
    EXPECT_FALSE(packStepArchive(files, dir_ / "short.zip", error, nullptr, {}, 4));
    EXPECT_NE(error.find("changed or could not be read while packing"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir_ / "short.zip"));
}

TEST_F(ArchiveTorrentTest, FailedPackLeavesNothingBehind) {
    auto files = folder();
    // Added by hand, since a scan of the folder could not list a file that does not exist.
    GameFile gone;
    gone.name = "gone.dat", gone.source = dir_ / "changes/gone.dat", gone.size = 10;
    files.push_back(gone);
    std::string error;
    EXPECT_FALSE(packStepArchive(files, dir_ / "out/step.zip", error));  // no such folder
    fs::create_directories(dir_ / "out");
    // Now the folder exists and the missing source is what fails. It stands last in the list,
    // behind three readable files, and the error has to name it.
    EXPECT_FALSE(packStepArchive(files, dir_ / "out/step.zip", error));
    EXPECT_NE(error.find("gone.dat"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(ArchiveTorrentTest, TorrentCarriesWebSeedsAndReadsEverywhere) {
    std::string error;
    const fs::path zip = dir_ / "step_0002.zip";
    ASSERT_TRUE(packStepArchive(folder(), zip, error)) << error;
    const std::vector<std::string> seeds = {"http://127.0.0.1:8080/pds/steps/step_0002.zip",
                                            "http://127.0.0.2:8080/pds/steps/step_0002.zip"};
    const fs::path torrent = dir_ / "step_0002.torrent";
    ASSERT_TRUE(makeTorrent(zip, seeds, torrent, error)) << error;

    lt::error_code ec;
    // The error-code form of the constructor reports an unreadable torrent in ec instead of
    // throwing.
    const lt::torrent_info info(torrent.string(), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(info.name(), "step_0002.zip");  // the launcher's archive path relies on it
    EXPECT_EQ(info.num_files(), 1);
    EXPECT_EQ(info.total_size(), static_cast<std::int64_t>(fs::file_size(zip)));
    // No v2 hash means a torrent of the original v1 format only.
    EXPECT_FALSE(info.info_hashes().has_v2());
    std::vector<std::string> urls;
    for (const auto& seed : info.web_seeds()) urls.push_back(seed.url);
    // Compares the order of the seeds as well as their addresses.
    EXPECT_EQ(urls, seeds);

    const std::string shown = shell("aria2c --show-files " + quoted(torrent));
    EXPECT_NE(shown.find(seeds[0]), std::string::npos) << shown;
    EXPECT_NE(shown.find("step_0002.zip"), std::string::npos);
}

TEST_F(ArchiveTorrentTest, TorrentNeedsAnArchiveAndHttpSeeds) {
    writeFile(dir_ / "a.zip", "zip");
    std::string error;
    // Each case has one thing wrong. The first three name an archive that exists, so their refusal
    // must come from the seeds, and the last pairs a well-formed seed with a missing archive.
    const struct {
        const char* what;
        fs::path archive;
        std::vector<std::string> seeds;
    } cases[] = {
        {"no seed", dir_ / "a.zip", {}},
        {"not http", dir_ / "a.zip", {"ftp://host/a.zip"}},
        {"blank in address", dir_ / "a.zip", {"http://host/a b.zip"}},
        {"no archive", dir_ / "missing.zip", {"http://host/a.zip"}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(makeTorrent(c.archive, c.seeds, dir_ / "a.torrent", error)) << c.what;
        // The cases share one output path, so a torrent written by any of them would be noticed
        // here.
        EXPECT_FALSE(fs::exists(dir_ / "a.torrent")) << c.what;
    }
}

}  // namespace
}  // namespace publisher
