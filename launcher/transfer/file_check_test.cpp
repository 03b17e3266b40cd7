#include "launcher/transfer/file_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "launcher/common/strings.h"
#include "launcher/config/release_statement.h"
#include "launcher/transfer/file_examiner.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "tests/file_list/file_list_packer.h"
#include "tests/support/sandbox.h"
#include "tests/support/small_file_system.h"
#include "tests/support/ui_recorder.h"
#include "tests/support/wide_path.h"

namespace transfer {

namespace {

// What a check whose repairs of `count` files could not be downloaded ends with.
std::string stillDamaged(int count) {
    return std::to_string(count) +
           " damaged files could not be downloaded again, so they are still damaged. Check the "
           "files again later; if it keeps happening, tell the game's support.";
}

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

constexpr FileListMask kMask{0x21, 0x7E, 0xB4, 0x09};
constexpr wchar_t kListHost[] = L"http://list.test/Update/Files/pure/";
constexpr std::wstring_view kRepairHost = L"http://repair.test/pds/Real/";
const std::string kNotRepairedLine =
    "1 damaged files were not repaired: the server did not offer the publisher's copies, so the "
    "installed files were kept as they were. Check the files again later; if it keeps "
    "happening, tell the game's support.";

// An installation and a "server" folder; downloads copy from the server folder the way
// the HTTP download does: the local file is replaced only when the server has the file
// and it is no larger than the download's limit allows, and otherwise left alone.
class FileCheckTest : public ::testing::Test {
public:  // the case tables below prepare the fixture through a reference
    void SetUp() override {
        install = root / "outer" / "inst";
        server = root / "server";
        fs::create_directories(install / "launcher");
        fs::create_directories(install / "data");
        fs::create_directories(server);
    }

    FileCheckContext context() {
        return FileCheckContext{
            .ui = handler,
            .running = [this] { return running.load(); },
            .installDirectory = widePath(install),
            .mask = kMask,
            .listAddresses =
                [](const std::wstring& suffix) {
                    return UrlPair{kListHost + suffix, L"http://list2.test/" + suffix};
                },
            .repairAddress =
                [](const std::wstring& path) { return std::wstring(kRepairHost) + path; },
            .downloadFromPair =
                [this](const UrlPair& pair, const std::wstring& path, transfer::SizeLimit limit) {
                    return pair.first == std::wstring(kListHost) + L"FileInfo.dat" &&
                           fetch(server / "FileInfo.dat", path, limit);
                },
            .downloadFile =
                [this](const std::wstring& address, const std::wstring& path,
                       transfer::SizeLimit limit, const BeforePlacing& beforePlacing,
                       const DownloadProgress&) {
                    std::lock_guard lock(mutex);
                    downloads.push_back(common::toNarrow(path));
                    if (!address.starts_with(kRepairHost)) return false;
                    return fetch(server / address.substr(kRepairHost.size()), path, limit,
                                 beforePlacing);
                },
            .listPause = std::chrono::milliseconds(0),
            .workers = 1,
        };
    }
    // The server announces the length of what it has, as nginx does. The body lands
    // beside the target and takes its place once `beforePlacing` lets it.
    static bool fetch(const fs::path& from, const std::wstring& to, transfer::SizeLimit limit,
                      const BeforePlacing& beforePlacing = {}) {
        if (!fs::is_regular_file(from)) return false;
        const std::uint64_t size = fs::file_size(from);
        if (size > limit.allowed(size)) return false;
        const fs::path target = pathFromWide(to);
        if (fs::is_directory(target) || !fs::is_directory(target.parent_path())) return false;
        const fs::path partial = pathFromWide(partialPathFor(to));
        test_list::writeFile(partial, test_list::readFile(from));
        if (beforePlacing && !beforePlacing(widePath(partial))) {
            fs::remove(partial);
            return false;
        }
        fs::rename(partial, target);
        return true;
    }

    // Publishes `entries` as the server's list.
    void publish(const std::vector<test_list::Entry>& entries) {
        publishRaw(test_list::unpacked(entries));
    }
    void publishRaw(const std::string& unpacked) {
        test_list::writeFile(server / "FileInfo.dat", test_list::pack(unpacked, kMask));
    }
    // Puts `bytes` on the server under `name` and returns its list entry.
    test_list::Entry serve(const std::string& name, const std::string& bytes) {
        fs::create_directories((server / name).parent_path());
        test_list::writeFile(server / name, bytes);
        return test_list::entryFor(name, bytes);
    }
    void run(unsigned workers = 1) {
        auto c = context();
        c.workers = workers;
        fileCheckProc(c);
    }

    // What the check shows: progress, texts, status, actions and log lines, in order.
    Calls calls() const {
        return log.lines({UiCall::itemProgress, UiCall::totalProgress, UiCall::progressText,
                          UiCall::status, UiCall::actions, UiCall::log, UiCall::wideLog});
    }

    Sandbox sandbox{"file_check_test"};
    const fs::path root = sandbox.root();
    fs::path install, server;
    RecordingHandler handler;
    UiCallLog& log = handler.log();
    std::atomic<bool> running{true};
    std::mutex mutex;
    Calls downloads;
};

TEST_F(FileCheckTest, ReportsEveryStepOfACheckThatRepairsAMissingFile) {
    publish({serve("data/a.dat", "fresh content")});
    run();
    EXPECT_EQ(calls(),
              (Calls{"item 0/1", "total 0/1", "actions 0", "status FILE_CHECK_START.",
                     "log File not found : data/a.dat", "text 1 / 1", "item 1/1", "total 1/2",
                     "log file update : data/a.dat", "item 0/1", "total 1/2", "log total count : 1",
                     "status UPDATE_COMPLETE.", "item 1/1", "total 1/1", "actions 1"}));
    EXPECT_EQ(test_list::readFile(install / "data/a.dat"), "fresh content");
    EXPECT_FALSE(fs::exists(install / "launcher/FileInfo.dat"));
    EXPECT_FALSE(fs::exists(install / "launcher/FileInfo.dat.quarn"));
}

TEST_F(FileCheckTest, JudgesEachKindOfFileAndRepairsItInPlace) {
    struct Case {
        const char* what;
        std::function<std::vector<test_list::Entry>(FileCheckTest&)> prepare;
        Calls logs;
        std::string afterwards;  // content of data/a.dat after the check ("-": absent)
    } const cases[] = {
        {"empty file, size 0, register all ones",
         [](FileCheckTest& t) {
             test_list::writeFile(t.install / "data/a.dat", "");
             return std::vector<test_list::Entry>{{"data/a.dat", 0xFFFFFFFFu, 0}};
         },
         {"total count : 0"},
         ""},
        {"listed twice",
         [](FileCheckTest& t) {
             const auto entry = t.serve("data/a.dat", "abc");
             test_list::writeFile(t.install / "data/a.dat", "abc");
             return std::vector{entry, entry};
         },
         // Its record says size 0 then, which no copy of the file can match.
         {"File invalid size : data/a.dat",
          "repair refused : data/a.dat : the server sent 3 bytes, the file list states 0",
          "total count : 1", kNotRepairedLine},
         "abc"},
        {"tha folder removed",
         [](FileCheckTest& t) {
             test_list::writeFile(t.install / "data/a.dat", "abc");
             return std::vector{test_list::entryFor("data/tha/a.dat", "abc")};
         },
         {"total count : 0"},
         "abc"},
        {"one changed byte",
         [](FileCheckTest& t) {
             test_list::writeFile(t.install / "data/a.dat", "abd");
             return std::vector{t.serve("data/a.dat", "abc")};
         },
         {"File crc error : data/a.dat", "file update : data/a.dat", "total count : 1"},
         "abc"},
        {"wrong size",
         [](FileCheckTest& t) {
             test_list::writeFile(t.install / "data/a.dat", "ab");
             return std::vector{t.serve("data/a.dat", "abc")};
         },
         {"File invalid size : data/a.dat", "file update : data/a.dat", "total count : 1"},
         "abc"},
        {"missing file",
         [](FileCheckTest& t) { return std::vector{t.serve("data/a.dat", "abc")}; },
         {"File not found : data/a.dat", "file update : data/a.dat", "total count : 1"},
         "abc"},
        {"missing file, not on the server either",
         [](FileCheckTest&) { return std::vector{test_list::entryFor("data/a.dat", "abc")}; },
         {"File not found : data/a.dat", "updafe fail : data/a.dat", "total count : 1",
          stillDamaged(1)},
         "-"},
        {"server copy larger than the listed size",
         [](FileCheckTest& t) {
             test_list::writeFile(t.install / "data/a.dat", "ab");
             t.serve("data/a.dat", "abcd");
             return std::vector{test_list::entryFor("data/a.dat", "abc")};
         },
         {"File invalid size : data/a.dat", "updafe fail : data/a.dat", "total count : 1",
          stillDamaged(1)},
         "ab"},
        {"directory in place of the file",
         [](FileCheckTest& t) {
             fs::create_directories(t.install / "data/a.dat");
             return std::vector{t.serve("data/a.dat", "abc")};
         },
         {"File other error : data/a.dat", "updafe fail : data/a.dat", "total count : 1",
          stillDamaged(1)},
         "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(install / "data");
        fs::create_directories(install / "data");
        fs::remove_all(server);
        fs::create_directories(server);
        log.clear();
        publish(c.prepare(*this));
        run();
        EXPECT_EQ(log.logLines(), c.logs);
        const bool present = fs::is_regular_file(install / "data/a.dat");
        EXPECT_EQ(present ? test_list::readFile(install / "data/a.dat") : "-", c.afterwards);
        EXPECT_EQ(calls().back(), "actions 1");
    }
}

// A repair takes the installed file's place only when it is the file its records
// describe. Without the publisher's manifest the list's size and CRC register are all
// there is (they catch a damaged answer, not a forged one); with it, nothing it does not
// list is fetched and the copy must have its size and SHA-256, and gets its mode.
TEST_F(FileCheckTest, RepairsAreCheckedBeforeTheyTakeTheFilesPlace) {
    const std::string genuine = "genuine client";
    const PublishedFile published{genuine.size(), config::release::sha256Hex(genuine), 0755};
    struct Case {
        const char* what;
        std::string served;   // the server's copy of data/a.dat
        bool listedAsServed;  // the list's record describes the served copy, not the genuine one
        std::optional<std::optional<PublishedFiles>> manifest;  // unset: no manifest in use
        std::string logged;  // the line after "File crc error : data/a.dat"
        bool fetched;
    } const cases[] = {
        {"no manifest: shorter copy", "#!/bin/sh\n", false, std::nullopt,
         "repair refused : data/a.dat : the server sent 10 bytes, the file list states 14", true},
        {"no manifest: copy of the listed size", std::string(genuine.size(), 'x'), false,
         std::nullopt, "repair refused : data/a.dat : its CRC register", true},
        {"no manifest: the listed copy", genuine, false, std::nullopt, "file update : data/a.dat",
         true},
        {"manifest: copy the list describes", std::string(genuine.size(), 'x'), true,
         PublishedFiles{{L"data/a.dat", published}}, "repair refused : data/a.dat : its SHA-256 ",
         true},
        {"manifest: empty copy", "", false, PublishedFiles{{L"data/a.dat", published}},
         "repair refused : data/a.dat : the server sent 0 bytes, the publisher's manifest lists 14",
         true},
        {"manifest: not listed in it", genuine, false, PublishedFiles{},
         "repair refused : data/a.dat : the publisher's manifest does not list it", false},
        {"manifest: none to be had", genuine, false, std::optional<PublishedFiles>{},
         "repair refused : data/a.dat : the publisher's manifest cannot be used", false},
        {"manifest: the genuine copy", genuine, false, PublishedFiles{{L"data/a.dat", published}},
         "file update : data/a.dat", true},
    };
    // What the publisher's 0755 gives a file here (less the umask; on Windows, writable).
    test_list::writeFile(root / "reference", "");
    ASSERT_TRUE(platform::setPermissionBits(widePath(root / "reference"), 0755));
    const fs::perms published755 = fs::status(root / "reference").permissions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        downloads.clear();
        test_list::writeFile(install / "data/a.dat", std::string(genuine.size(), 'd'));
        fs::permissions(install / "data/a.dat", fs::perms(0644));
        const fs::perms installed = fs::status(install / "data/a.dat").permissions();
        serve("data/a.dat", c.served);
        publish({test_list::entryFor("data/a.dat", c.listedAsServed ? c.served : genuine)});
        auto context = this->context();
        std::vector<std::wstring> asked;
        if (c.manifest) {
            context.publishedFiles = [&](const std::vector<std::wstring>& paths) {
                asked = paths;
                return *c.manifest;
            };
        }
        fileCheckProc(context);

        const Calls logs = log.logLines();
        ASSERT_GE(logs.size(), 3u);
        EXPECT_EQ(logs[0], "File crc error : data/a.dat");
        EXPECT_TRUE(logs[1].starts_with(c.logged)) << logs[1];
        EXPECT_EQ(downloads.size(), c.fetched ? 1u : 0u);
        if (c.manifest) {
            EXPECT_EQ(asked, std::vector<std::wstring>{L"data/a.dat"});
        }
        const bool repaired = c.logged.starts_with("file update");
        EXPECT_EQ(calls().end()[-4], repaired ? "status UPDATE_COMPLETE." : "status UPDATE_ERROR.");
        EXPECT_EQ(test_list::readFile(install / "data/a.dat"),
                  repaired ? genuine : std::string(genuine.size(), 'd'));
        EXPECT_FALSE(fs::exists(install / "data/a.dat.part"));
        EXPECT_EQ(fs::status(install / "data/a.dat").permissions(),
                  repaired && c.manifest ? published755 : installed);
    }
}

TEST_F(FileCheckTest, MissingDirectoryIsAnOtherErrorAndIsNotCreatedByTheRepair) {
    publish({serve("nodir/a.dat", "abc")});
    run();
    EXPECT_EQ(log.logLines(), (Calls{"File other error : nodir/a.dat", "updafe fail : nodir/a.dat",
                                     "total count : 1", stillDamaged(1)}));
    EXPECT_FALSE(fs::exists(install / "nodir"));
}

TEST_F(FileCheckTest, ListThatCannotBeUsedEndsInAnErrorWithNothingChecked) {
    const std::string entries = test_list::unpacked({serve("data/a.dat", "abc")}, false);
    const std::string good = test_list::pack(entries + test_list::unpacked({}), kMask);
    const std::string unpacked = (install / "launcher/FileInfo.dat.quarn").string();
    const struct {
        const char* what;
        std::string packed;
        bool folderInTheWay;  // a folder with content where the unpacked list belongs
        std::string reason;
    } cases[] = {
        {"a web page", "<html>Down for maintenance</html>", false,
         "file list could not be unpacked : not a packed file list"},
        {"empty", "", false, "file list could not be unpacked : the packed list is cut short"},
        {"cut short", good.substr(0, good.size() / 2), false,
         "file list could not be unpacked : the packed list is cut short"},
        {"entry cut short", test_list::pack(entries.substr(0, entries.size() - 1), kMask), false,
         "file list could not be read : it ends inside an entry"},
        {"bomb", test_list::pack(std::string((std::size_t{64} << 20) + 1, '\0'), kMask, 9), false,
         "file list could not be unpacked : it unpacks to more than 67,108,864 bytes"},
        {"folder in the way", good, true,
         "file list could not be written : " + unpacked + " (Is a directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        test_list::writeFile(server / "FileInfo.dat", c.packed);
        if (c.folderInTheWay) {
            fs::create_directory(install / "launcher/FileInfo.dat.quarn");
            test_list::writeFile(install / "launcher/FileInfo.dat.quarn/x", "");
        }
        run();
        EXPECT_EQ(calls(), (Calls{"item 0/1", "total 0/1", "actions 0", "status FILE_CHECK_START.",
                                  "log " + c.reason, "status UPDATE_ERROR.", "item 1/1",
                                  "total 1/1", "actions 1"}));
        EXPECT_TRUE(downloads.empty());
        EXPECT_FALSE(fs::exists(install / "launcher/FileInfo.dat"));
        EXPECT_EQ(fs::exists(install / "launcher/FileInfo.dat.quarn"), c.folderInTheWay);
    }
}

TEST_F(FileCheckTest, ListEndingAtOnceIsAnEmptyListAndCompletes) {
    publishRaw(test_list::unpacked({}) + test_list::unpacked({{"data/a.dat"}}));
    run();
    EXPECT_EQ(calls(), (Calls{"item 0/1", "total 0/1", "actions 0", "status FILE_CHECK_START.",
                              "log total count : 0", "status UPDATE_COMPLETE.", "item 1/1",
                              "total 1/1", "actions 1"}));
}

// Lists packed by other tools than ours: read up to the end of their bytes without the
// zero length, or with bytes after the final DEFLATE block, they are whole lists.
TEST_F(FileCheckTest, ListsWithoutEndMarkerOrWithATrailerAreChecked) {
    const std::string entries =
        test_list::unpacked({serve("data/a.dat", "abc"), {"data/missing.dat", 1, 1}}, false);
    const std::string marked = entries + test_list::unpacked({});
    fs::create_directories(install / "data");
    test_list::writeFile(install / "data/a.dat", "abc");
    const struct {
        const char* what;
        std::string packed;
    } cases[] = {
        {"no end marker", test_list::pack(entries, kMask)},
        {"a trailer", test_list::pack(marked, kMask) + std::string("\0trailer\xff", 9)},
        {"both", test_list::pack(entries, kMask) + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        downloads.clear();
        test_list::writeFile(server / "FileInfo.dat", c.packed);
        run();
        EXPECT_EQ(log.logLines(),
                  (Calls{"File not found : data/missing.dat", "updafe fail : data/missing.dat",
                         "total count : 1", stillDamaged(1)}));
        // The file is still missing: the check did not complete.
        EXPECT_EQ(calls().end()[-4], "status UPDATE_ERROR.");
    }
}

// A name is text of the list's code page. One that is not names no file anybody could
// check: the check says so and fails rather than passing the file off as good.
TEST_F(FileCheckTest, NamesAreReadInTheListsCodePageAndOnesThatAreNotFailTheCheck) {
    const std::string korean = "data/\xC7\xD1.txt";  // "data/한.txt" in CP949
    const test_list::Entry good = test_list::entryFor(korean, "abc");
    publish({good, serve("data/plain.txt", "plain")});
    test_list::writeFile(install / fs::path(u8"data/\uD55C.txt"), "abc");
    test_list::writeFile(install / "data/plain.txt", "plain");

    auto c = context();
    c.listCodePage = 949;
    fileCheckProc(c);
    EXPECT_EQ(log.logLines(), (Calls{"total count : 0"}));
    EXPECT_EQ(calls().end()[-4], "status UPDATE_COMPLETE.");

    log.clear();
    c.listCodePage = platform::kUtf8CodePage;
    publish({good, serve("data/plain.txt", "plain")});
    fileCheckProc(c);
    EXPECT_EQ(log.logLines(),
              (Calls{"File bad entry : data/??.txt", "total count : 0",
                     "1 files of the file list were not checked: their names are not text of "
                     "code page 65001. Tell the game's support."}));
    EXPECT_EQ(calls().end()[-4], "status UPDATE_ERROR.");
    EXPECT_TRUE(downloads.empty());
}

TEST_F(FileCheckTest, AListThatDoesNotFitOnTheDiskSaysHowMuchItNeeds) {
    // The packed list fits in launcher/, the unpacked one (about 100 KiB) does not.
    std::vector<test_list::Entry> entries;
    for (int i = 0; i < 4000; ++i) entries.push_back({"data/missing" + std::to_string(i)});
    const std::string list = test_list::unpacked(entries);
    publishRaw(list);
    if (!mountSmallFileSystem(install / "launcher", "size=64k"))
        GTEST_SKIP() << "no small file system here";
    run();
    unmountSmallFileSystem(install / "launcher");
    const Calls logs = log.logLines();
    ASSERT_EQ(logs.size(), 1u);
    const std::string prefix =
        "not enough disk space : " + (install / "launcher/FileInfo.dat.quarn").string() + " : ";
    EXPECT_TRUE(logs[0].starts_with(prefix)) << logs[0];
    EXPECT_TRUE(logs[0].ends_with(" bytes free, " + std::to_string(list.size()) + " bytes needed"))
        << logs[0];
    EXPECT_EQ(calls().end()[-4], "status UPDATE_ERROR.");
    EXPECT_TRUE(downloads.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(install / "launcher/FileInfo.dat.quarn")));
}

TEST_F(FileCheckTest, LinesOfOneCauseAreSummarisedAfterTheFirstHundred) {
    std::vector<test_list::Entry> entries;
    for (int i = 0; i < 250; ++i) entries.push_back({"data/m" + std::to_string(i)});  // missing
    for (int i = 0; i < 130; ++i) entries.push_back({"../x" + std::to_string(i)});    // refused
    test_list::writeFile(install / "data/small", "a");
    entries.push_back({"data/small", 0, 2});  // one of another cause
    publish(entries);
    run();
    Calls found, refused, failed, other;
    for (const std::string& line : log.logLines()) {
        if (line.starts_with("File not found : ")) {
            found.push_back(line);
        } else if (line.starts_with("File bad entry : ")) {
            refused.push_back(line);
        } else if (line.starts_with("updafe fail : ")) {
            failed.push_back(line);
        } else {
            other.push_back(line);
        }
    }
    EXPECT_EQ(found.size(), 100u);
    ASSERT_EQ(refused.size(), 100u);
    EXPECT_EQ(refused.back(), "File bad entry : ../x99");
    EXPECT_EQ(failed.size(), 100u);  // the repairs of all 251, none served
    EXPECT_EQ(other,
              (Calls{"... and 30 more bad entries", "File invalid size : data/small",
                     "... and 150 more files not found", "... and 151 more files not updated",
                     "total count : 251", stillDamaged(251)}));
}

TEST_F(FileCheckTest, ListDownloadFailureReportsAnErrorAndGivesTheActionsBack) {
    run();  // the server has no list
    EXPECT_EQ(calls(), (Calls{"item 0/1", "total 0/1", "actions 0", "status FILE_CHECK_START.",
                              "log file list could not be downloaded", "status UPDATE_ERROR.",
                              "item 1/1", "total 1/1", "actions 1"}));
    EXPECT_TRUE(downloads.empty());
}

TEST_F(FileCheckTest, HostileListTouchesNothingOutsideTheInstallation) {
    // Every file a hostile name could reach holds "outside"; the server offers
    // "replaced" under every name, so a repair anywhere would show.
    const std::vector<std::string> hostile = {"../../x", "..\\x",    "a/../../x",
                                              "/etc/x",  ".tha/./x", "data/../../x"};
    for (const fs::path& outside : {root / "x", root / "outer" / "x"})
        test_list::writeFile(outside, "outside");
    for (const char* name : {"x", "a/x", "outer/x", "data/x"}) serve(name, "replaced");
    std::vector<test_list::Entry> entries;
    entries.reserve(hostile.size() + 3);
    for (const std::string& name : hostile) entries.push_back(test_list::entryFor(name, "bad"));
    const std::string name259 = "data/" + std::string(254, 'n');
    entries.push_back(serve(name259, "long name"));
    entries.push_back(serve(std::string(300, 'y'), "too long"));
    entries.push_back(serve("data/after.dat", "after"));
    publish(entries);

    run();

    Calls expected;
    for (const std::string& name : hostile) expected.push_back("File bad entry : " + name);
    expected.push_back("File bad entry : " + std::string(300, 'y'));
    const Calls logs = log.logLines();
    ASSERT_GE(logs.size(), expected.size());
    EXPECT_EQ(Calls(logs.begin(), logs.begin() + static_cast<long>(expected.size())), expected);
    const std::set<std::string> rest(logs.begin() + static_cast<long>(expected.size()), logs.end());
    EXPECT_EQ(rest,
              (std::set<std::string>{"File not found : " + name259, "file update : " + name259,
                                     "File not found : data/after.dat",
                                     "file update : data/after.dat", "total count : 2"}));
    for (const std::string& path : downloads)
        EXPECT_TRUE(path.starts_with((install / "data").string() + "/")) << path;
    EXPECT_EQ(test_list::readFile(root / "x"), "outside");
    EXPECT_EQ(test_list::readFile(root / "outer" / "x"), "outside");
    EXPECT_FALSE(fs::exists(install / "x"));
}

TEST_F(FileCheckTest, ParallelCheckReportsEveryFileOnceWithProgressInStep) {
    constexpr int kFiles = 300;
    std::vector<test_list::Entry> entries;
    std::set<std::string> expectedBad;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "data/f" + std::to_string(i);
        const std::string bytes(static_cast<std::size_t>(i) * 97, static_cast<char>('a' + i % 26));
        entries.push_back(serve(name, bytes));
        if (i % 3 == 0) continue;  // missing
        test_list::writeFile(install / name, i % 3 == 1 ? bytes : bytes + "!");
        if (i % 3 == 2) expectedBad.insert("File invalid size : " + name);
    }
    for (int i = 0; i < kFiles; i += 3)
        expectedBad.insert("File not found : data/f" + std::to_string(i));
    publish(entries);
    run(4);

    const Calls calls = this->calls();
    std::set<std::string> bad;
    std::int64_t checked = 0, badSoFar = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].starts_with("log File ")) {
            bad.insert(calls[i].substr(4));
            ++badSoFar;
        }
        if (!calls[i].starts_with("text ")) continue;
        ++checked;
        const std::string n = std::to_string(checked), total = std::to_string(kFiles);
        ASSERT_EQ(calls[i], "text " + n + " / " + total);    // NOLINT(performance-*)
        ASSERT_EQ(calls[i + 1], "item " + n + "/" + total);  // NOLINT(performance-*)
        ASSERT_EQ(calls[i + 2], "total " + n + "/" + std::to_string(kFiles + badSoFar));
    }
    EXPECT_EQ(checked, kFiles);
    EXPECT_EQ(bad, expectedBad);
    EXPECT_EQ(log.logLines().back(), "total count : " + std::to_string(expectedBad.size()));
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "data/f" + std::to_string(i);
        ASSERT_EQ(test_list::readFile(install / name), test_list::readFile(server / name)) << name;
    }
}

// A path listed again long after its first entry, with thousands of others between
// the two, is still judged once, by the record it ends with.
TEST_F(FileCheckTest, APathListedAgainLateInALongListIsJudgedOnceByItsLastRecord) {
    constexpr int kFiles = 2000;
    std::vector<test_list::Entry> entries;
    test_list::writeFile(install / "data/a.dat", "abc");
    entries.push_back(serve("data/a.dat", "abc"));  // good as first listed
    test_list::writeFile(install / "data/e.dat", "");
    entries.push_back({"data/e.dat", 0x1234u, 0});  // a crc error as first listed
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "data/f" + std::to_string(i);
        test_list::writeFile(install / name, name);
        entries.push_back(test_list::entryFor(name, name));
    }
    entries.push_back(serve("data/a.dat", "abc"));      // now size 0 is expected
    entries.push_back({"data/e.dat", 0xFFFFFFFFu, 0});  // an empty file: good
    publish(entries);
    run(4);

    EXPECT_EQ(
        log.logLines(),
        (Calls{"File invalid size : data/a.dat",
               "repair refused : data/a.dat : the server sent 3 bytes, the file list states 0",
               "total count : 1", kNotRepairedLine}));
    const Calls calls = this->calls();
    const std::string total = std::to_string(kFiles + 2);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.starts_with("text "); }),
              kFiles + 2);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "text " + total + " / " + total), calls.end());
}

TEST_F(FileCheckTest, StopAtShutdownEndsExaminingAndStartsNoRepair) {
    std::vector<test_list::Entry> entries(50);
    for (int i = 0; i < 50; ++i) entries[i] = serve("data/f" + std::to_string(i), "x");
    publish(entries);
    log.onCall = [this](const UiCall& call) {
        if (call.kind == UiCall::progressText) running = false;  // the launcher closes meanwhile
    };
    run(2);
    const Calls calls = this->calls();
    EXPECT_TRUE(downloads.empty());
    EXPECT_EQ(calls.end()[-5], "log total count : " + std::to_string(log.logLines().size() - 1));
    EXPECT_EQ(calls.end()[-4], "status UPDATE_COMPLETE.");
    EXPECT_EQ(calls.back(), "actions 1");
    EXPECT_FALSE(fs::exists(install / "launcher/FileInfo.dat.quarn"));
}

TEST_F(FileCheckTest, AbandonsALargeFileWhenStoppedWhileReadingIt) {
    const std::string big(std::size_t{3} << 20, 'b');
    test_list::writeFile(install / "data/big", big);
    std::vector<std::uint8_t> buffer(std::size_t{64} << 10);
    int asked = 0;
    const auto record = test_list::entryFor("data/big", big);
    EXPECT_EQ(examineFile(widePath(install / "data/big"), {record.crc, record.size}, buffer,
                          [&] { return ++asked < 3; }),
              Verdict::abandoned);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(examineFile(widePath(install / "data/big"), {record.crc, record.size}, buffer,
                          [] { return true; }),
              Verdict::good);
}

TEST_F(FileCheckTest, ReadsEachFileToTheSizeItHadAroundThePieceBoundaries) {
    // Reads are sized to the file: a file of one, several or a part of a piece is read
    // whole, and a change in its very last byte is still seen.
    constexpr std::size_t kPiece = 4096;
    std::vector<std::uint8_t> buffer(kPiece);
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 31 + 7);
        test_list::writeFile(install / "data/f", content);
        const auto record = test_list::entryFor("data/f", content);
        EXPECT_EQ(examineFile(widePath(install / "data/f"), {record.crc, record.size}, buffer,
                              [] { return true; }),
                  Verdict::good);
        if (size == 0) continue;
        content.back() ^= 1;
        test_list::writeFile(install / "data/f", content);
        EXPECT_EQ(examineFile(widePath(install / "data/f"), {record.crc, record.size}, buffer,
                              [] { return true; }),
                  Verdict::crcError);
    }
}

}  // namespace

}  // namespace transfer
