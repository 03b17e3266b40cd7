// Single-file downloads against real servers on loopback: nginx for the ordinary
// answers, small socket servers for the ones nginx will not give.
#include "launcher/transfer/http_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "launcher/common/strings.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "tests/support/isolated_network.h"
#include "tests/support/ui_recorder.h"
#include "tests/support/wide_path.h"
#include "tests/transfer/fixtures.h"

namespace {

using namespace std::chrono_literals;
using fixtures::readFile;
using fixtures::writeFile;

const std::string kRequestPrefix = "요청 주소 : ";
const std::string kRedirectPrefix = "리다이렉트 주소: ";

std::string failure(const std::string& url, const std::string& reason) {
    return "download failed : " + url + " : " + reason;
}

std::wstring wide(const std::string& text) {
    return common::toWide(text);
}

// Far above anything these tests serve.
constexpr auto kNoLimit = transfer::SizeLimit::atMost(std::uint64_t{1} << 40);

std::filesystem::path partialOf(const std::filesystem::path& target) {
    return target.string() + ".part";
}

class HttpDownload : public testing::Test {
protected:
    HttpDownload() {
        std::filesystem::create_directory(sandbox / "www");
        writeFile(sandbox / "www" / "file.bin", body);
        writeFile(sandbox / "www" / "empty.bin", "");
        writeFile(sandbox / "www" / "a b c d.bin", "spaced");
    }

    bool download(const std::string& url, transfer::SizeLimit limit = kNoLimit,
                  const transfer::DownloadProgress& progress = {}) {
        return transfer::downloadFile(wide(url), widePath(target), ui, running, limit, progress);
    }
    // The target as it was before a failed download, and nothing beside it.
    void expectUntouched(const std::string& before) {
        EXPECT_EQ(readFile(target), before);
        EXPECT_FALSE(std::filesystem::exists(partialOf(target)));
    }

    fixtures::Sandbox sandbox;
    std::string body = fixtures::randomBytes(300000, 1);
    fixtures::Nginx nginx{sandbox / "www"};
    std::filesystem::path target = sandbox / "download.bin";
    RecordingHandler ui;
    std::atomic<int> running{1};
};

TEST_F(HttpDownload, OkAnswerFillsTheFileAndLogsBothAddresses) {
    writeFile(target, "older and longer content that must not survive the download" + body);
    const std::string url = nginx.url("/file.bin");
    ASSERT_TRUE(download(url));
    EXPECT_EQ(readFile(target), body);
    EXPECT_FALSE(std::filesystem::exists(partialOf(target)));
    EXPECT_EQ(ui.log().logLines(),
              (std::vector<std::string>{kRequestPrefix + url, kRedirectPrefix + url}));
}

// Links where the download and its ".part" file go (left by anyone who may write the
// launcher's folders) are replaced: nothing is written to what they point to.
TEST_F(HttpDownload, LinksAtTheTargetAndItsPartFileAreReplacedNotWrittenThrough) {
    const std::filesystem::path outside = sandbox / "outside";
    const std::filesystem::path other = sandbox / "other";
    writeFile(outside, "someone else's");
    writeFile(other, "someone else's too");
    std::error_code linked;
    std::filesystem::create_symlink(outside, partialOf(target), linked);
    if (linked) GTEST_SKIP() << "no links here: " << linked.message();
    std::filesystem::create_symlink(other, target);
    ASSERT_TRUE(download(nginx.url("/file.bin")));
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(readFile(target), body);
    EXPECT_FALSE(std::filesystem::exists(partialOf(target)));
    EXPECT_EQ(readFile(outside), "someone else's");
    EXPECT_EQ(readFile(other), "someone else's too");
}

// An error page never takes the place of a file: a failed repair of the launcher's own
// settings would otherwise leave it unable to update at all.
TEST_F(HttpDownload, ErrorAnswerIsFalseAndLeavesTheOldFile) {
    writeFile(target, "<config>good</config>");
    const std::string url = nginx.url("/missing.bin");
    EXPECT_FALSE(download(url));
    expectUntouched("<config>good</config>");
    EXPECT_EQ(ui.log().logLines(),
              (std::vector<std::string>{kRequestPrefix + url, failure(url, "HTTP status 404")}));
}

// The new content takes the old file's place in one step: whoever has the old file open
// or mapped (the launcher its own libraries) keeps reading the old bytes, whole. The
// new file keeps the old one's permission bits, made writable for its owner.
TEST_F(HttpDownload, ReplacementKeepsTheOldFileWholeForItsReadersAndKeepsItsMode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const struct {
        const char* name;
        std::optional<std::filesystem::perms> before;
        unsigned after;
    } cases[] = {
        {"plain", std::filesystem::perms(0644), 0644},
        {"executable", std::filesystem::perms(0755), 0755},
        {"read-only", std::filesystem::perms(0444), 0644},
        {"new file", std::nullopt, 0666 & ~mask},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target);
        std::ifstream reader;
        const std::string old = std::string(400000, 'o');
        if (c.before) {
            writeFile(target, old);
            std::filesystem::permissions(target, *c.before);
            reader.open(target, std::ios::binary);
        }
        ASSERT_TRUE(download(nginx.url("/file.bin")));
        EXPECT_EQ(readFile(target), body);
        EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(target).permissions()), c.after);
        if (c.before) {
            std::ostringstream seen;
            seen << reader.rdbuf();
            EXPECT_EQ(seen.str(), old);
        }
    }
}

// A body over the limit ends the download at once, whether the server announces its
// length or never stops; the file is left alone and nothing stays beside it.
// A whole body that its caller refuses (a repair that is not the publisher's file) is
// never put in place: the target keeps its bytes and mode and nothing is left beside it.
// One let through gets what the caller did to it.
TEST_F(HttpDownload, BodyRefusedBeforePlacingLeavesTheTargetAsItWas) {
    writeFile(target, "installed");
    ::chmod(target.c_str(), 0755);
    std::wstring seen;
    const auto refuse = [&](const std::wstring& partial) {
        seen = partial;
        return false;
    };
    const std::string url = nginx.url("/file.bin");
    EXPECT_FALSE(
        transfer::downloadFile(wide(url), widePath(target), ui, running, kNoLimit, {}, refuse));
    EXPECT_EQ(readFile(pathFromWide(seen)), "") << "the partial file is gone";
    EXPECT_EQ(pathFromWide(seen), partialOf(target));
    expectUntouched("installed");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    for (const std::string& line : ui.log().logLines())
        EXPECT_FALSE(line.starts_with("download failed")) << line;

    const auto readOnly = [](const std::wstring& partial) {
        return ::chmod(pathFromWide(partial).c_str(), 0444) == 0;
    };
    ASSERT_TRUE(
        transfer::downloadFile(wide(url), widePath(target), ui, running, kNoLimit, {}, readOnly));
    EXPECT_EQ(readFile(target), body);
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
}

// The partial file's name stays within what a file system allows, so a file whose name
// is already near the longest can be fetched too.
TEST_F(HttpDownload, TargetWithTheLongestNameIsFetched) {
    const std::string korean = "\xEA\xB2\x8C";  // three bytes a letter
    for (const std::string& name : {std::string(255, 'n'), std::string(251, 'n'), "a" + [&] {
                                        std::string s;
                                        for (int i = 0; i < 84; ++i) s += korean;
                                        return s;
                                    }()}) {
        SCOPED_TRACE(name.size());
        target = sandbox / name;
        const std::wstring partial = transfer::partialPathFor(widePath(target));
        EXPECT_LE(pathFromWide(partial).filename().string().size(), 255u);
        EXPECT_TRUE(common::toNarrow(partial).ends_with(".part"));
        EXPECT_FALSE(common::toNarrow(partial).empty()) << "cut inside a letter";
        ASSERT_TRUE(download(nginx.url("/file.bin")));
        EXPECT_EQ(readFile(target), body);
        EXPECT_FALSE(std::filesystem::exists(pathFromWide(partial)));
    }
}

TEST_F(HttpDownload, BodyOverItsLimitIsRefused) {
    using Framing = fixtures::EndlessServer::Framing;
    const struct {
        const char* name;
        Framing framing;
        std::uint64_t announced;
        std::uint64_t limit;
    } cases[] = {
        {"endless, without a length", Framing::unannounced, 0, 100000},
        {"endless, chunked", Framing::chunked, 0, 100000},
        {"a length above the limit", Framing::announced, std::uint64_t{1} << 40, 100000},
        {"a length it overruns", Framing::announced, 50000, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler log;
        writeFile(target, "kept");
        fixtures::EndlessServer server(c.framing, c.announced);
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
        const auto start = std::chrono::steady_clock::now();
        const bool ok = transfer::downloadFile(wide(url), widePath(target), log, running,
                                               transfer::SizeLimit::atMost(c.limit));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        // libcurl keeps to an announced length: what comes after it is not the body.
        if (c.announced != 0 && c.announced <= c.limit) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(readFile(target), std::string(c.announced, 'e'));
            continue;
        }
        EXPECT_FALSE(ok);
        expectUntouched("kept");
        EXPECT_EQ(log.log().logLines(),
                  std::vector<std::string>{failure(
                      url, "larger than the " + std::to_string(c.limit) + " bytes allowed")});
    }
}

TEST_F(HttpDownload, BodyOfExactlyTheLimitIsTaken) {
    ASSERT_TRUE(download(nginx.url("/file.bin"), transfer::SizeLimit::atMost(body.size())));
    EXPECT_EQ(readFile(target), body);
    EXPECT_FALSE(download(nginx.url("/file.bin"), transfer::SizeLimit::atMost(body.size() - 1)));
    EXPECT_EQ(readFile(target), body);
}

// The listed size of a repair is the low 32 bits of the real one.
TEST(SizeLimit, ListedSizeAllowsAnAnnouncedLengthWithTheSameLow32Bits) {
    constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
    const struct {
        std::uint32_t listed;
        std::optional<std::uint64_t> announced;
        std::uint64_t allowed;
    } cases[] = {
        {1000, std::nullopt, 1000},
        {1000, 999, 1000},
        {1000, 1001, 1000},
        {1000, k4GiB + 1000, k4GiB + 1000},
        {1000, 3 * k4GiB + 1000, 3 * k4GiB + 1000},
        {1000, k4GiB + 1001, 1000},
        {0, std::nullopt, k4GiB - 1},  // a path listed twice says no size
        {0, 12345, k4GiB - 1},
        {0, 2 * k4GiB, 2 * k4GiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.listed) + " " + std::to_string(c.announced.value_or(0)));
        EXPECT_EQ(transfer::SizeLimit::listedSize(c.listed).allowed(c.announced), c.allowed);
    }
    EXPECT_EQ(transfer::SizeLimit::atMost(1000).allowed(k4GiB + 1000), 1000u);
}

// A 200 answer shows its bytes as they arrive against the announced length; an error
// answer shows nothing.
TEST_F(HttpDownload, ProgressFollowsTheBodyOfASuccessfulAnswer) {
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    const auto record = [&](std::int64_t done, std::int64_t total) {
        seen.emplace_back(done, total);
    };
    ASSERT_TRUE(download(nginx.url("/file.bin"), kNoLimit, record));
    const auto size = static_cast<std::int64_t>(body.size());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_pair(size, size));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].second, size);
        if (i > 0) {
            EXPECT_GE(seen[i].first, seen[i - 1].first);
        }
    }
    seen.clear();
    EXPECT_FALSE(download(nginx.url("/missing.bin"), kNoLimit, record));
    EXPECT_TRUE(seen.empty());
}

TEST_F(HttpDownload, BodyReachesTheDiskAsItArrivesAndWholeAtTheEnd) {
    // Served slowly enough to be watched: at every report the partial file holds exactly
    // what was received, nothing of it held back in memory, and the target appears only
    // once the body is whole.
    const fixtures::Sandbox slowRoot;
    const std::string large = fixtures::randomBytes(std::size_t{3} << 20 | 12345, 7);
    writeFile(slowRoot / "large.bin", large);
    fixtures::Nginx slow(slowRoot.root(), {"location / { limit_rate 4m; }"});
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;  // received, on disk
    bool targetEarly = false;
    const auto watch = [&](std::int64_t done, std::int64_t total) {
        std::error_code error;
        const auto onDisk = std::filesystem::file_size(partialOf(target), error);
        if (!error) seen.emplace_back(done, static_cast<std::int64_t>(onDisk));
        if (done < total) targetEarly = targetEarly || std::filesystem::exists(target);
    };
    ASSERT_TRUE(download(slow.url("/large.bin"), kNoLimit, watch));
    EXPECT_EQ(readFile(target), large);
    EXPECT_FALSE(targetEarly);
    ASSERT_GE(seen.size(), 2u);
    for (const auto& [done, onDisk] : seen) EXPECT_EQ(onDisk, done);
}

TEST_F(HttpDownload, RedirectToAnotherPortIsFollowedAndLogged) {
    fixtures::Sandbox otherRoot;
    writeFile(otherRoot / "moved", "not this one");
    const std::string final = nginx.url("/file.bin");
    fixtures::Nginx front(otherRoot.root(), {"location = /moved { return 302 " + final + "; }"});
    const std::string url = front.url("/moved");
    ASSERT_TRUE(download(url));
    EXPECT_EQ(readFile(target), body);
    EXPECT_EQ(ui.log().logLines(),
              (std::vector<std::string>{kRequestPrefix + url, kRedirectPrefix + final}));
    EXPECT_EQ(front.requestLines(), std::vector<std::string>{"GET /moved HTTP/1.1"});
    EXPECT_EQ(nginx.requestLines(), std::vector<std::string>{"GET /file.bin HTTP/1.1"});
}

TEST_F(HttpDownload, EverySpaceIsEscapedAndExistingEscapesAreKept) {
    const std::string url = nginx.url("/a b c%20d.bin");
    ASSERT_TRUE(download(url));
    EXPECT_EQ(readFile(target), "spaced");
    EXPECT_EQ(nginx.requestLines(), std::vector<std::string>{"GET /a%20b%20c%20d.bin HTTP/1.1"});
    EXPECT_EQ(ui.log().logLines().front(), kRequestPrefix + nginx.url("/a%20b%20c%20d.bin"));
}

TEST_F(HttpDownload, EmptyBodyIsASuccessWithAnEmptyFile) {
    writeFile(target, "stale");
    ASSERT_TRUE(download(nginx.url("/empty.bin")));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

// Nothing is sent when there is nowhere to put the answer, and the log says where.
// A copy already known costs a header: nginx answers 304 to its ETag or its time, and
// the target stays as it was; a changed file is fetched whole with its new validators.
TEST_F(HttpDownload, KnownCopyIsAnsweredUnchangedAndAChangedOneIsFetched) {
    const std::string url = nginx.url("/file.bin");
    const auto fetch = [&](transfer::Revalidation& revalidation) {
        return transfer::downloadFile(wide(url), widePath(target), ui, running, kNoLimit, {}, {},
                                      &revalidation);
    };
    transfer::Revalidation first;
    ASSERT_TRUE(fetch(first));
    ASSERT_FALSE(first.etag.empty());
    ASSERT_FALSE(first.lastModified.empty());
    EXPECT_FALSE(first.unchanged);

    writeFile(target, "kept");
    const struct {
        const char* what;
        std::string etag, lastModified;
    } known[] = {{"ETag", first.etag, ""},
                 {"time", "", first.lastModified},
                 {"both", first.etag, first.lastModified}};
    for (const auto& k : known) {
        ui.log().clear();
        transfer::Revalidation again;
        again.knownEtag = k.etag;
        again.knownLastModified = k.lastModified;
        EXPECT_FALSE(fetch(again)) << k.what;
        EXPECT_TRUE(again.unchanged) << k.what;
        expectUntouched("kept");
        EXPECT_EQ(ui.log().logLines(), std::vector<std::string>{kRequestPrefix + url}) << k.what;
    }

    // A validator that is no clean header value is not sent: a plain 200.
    transfer::Revalidation injected;
    injected.knownEtag = first.etag + "\r\nX-Injected: 1";
    EXPECT_TRUE(fetch(injected));
    EXPECT_FALSE(injected.unchanged);

    writeFile(sandbox / "www" / "file.bin", body + "longer");
    transfer::Revalidation changed;
    changed.knownEtag = first.etag;
    changed.knownLastModified = first.lastModified;
    ASSERT_TRUE(fetch(changed));
    EXPECT_FALSE(changed.unchanged);
    EXPECT_NE(changed.etag, first.etag);
    EXPECT_EQ(readFile(target), body + "longer");
}

TEST_F(HttpDownload, FailsBeforeAnyTrafficWhenTheFileCannotBeCreated) {
    std::filesystem::create_directory(sandbox / "a folder");
    const struct {
        const char* name;
        std::filesystem::path target;
        std::string reason;
    } cases[] = {
        {"directory missing", sandbox / "no-such-directory" / "file.bin",
         "No such file or directory"},
        {"non-ASCII directory missing", sandbox / "Spieldaten-ü-데이터" / "file.bin",
         "No such file or directory"},
        {"a folder in the file's place", sandbox / "a folder", "Is a directory"},
    };
    const std::string url = nginx.url("/file.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler log;
        EXPECT_FALSE(
            transfer::downloadFile(wide(url), wide(c.target.string()), log, running, kNoLimit));
        EXPECT_EQ(log.log().logLines(),
                  std::vector<std::string>{failure(url, "cannot create the local file " +
                                                            c.target.string() + " : " + c.reason)});
    }
    EXPECT_TRUE(nginx.requestLines().empty());
}

// A disk that fills up is a failed download that says so in words, whether the write
// fails while the body arrives or only when the file is closed (a small body sits in
// the stream buffer until then).
TEST_F(HttpDownload, FullDiskIsAFailureThatSaysSo) {
    const std::filesystem::path disk = sandbox / "small disk";
    std::filesystem::create_directory(disk);
    const fixtures::SmallDisk small(disk, 64 << 10);
    if (!small.mounted()) GTEST_SKIP() << "no mount namespace for a small file system here";
    writeFile(sandbox / "www" / "small.bin", std::string(100, 's'));
    writeFile(sandbox / "www" / "big.bin", std::string(std::size_t{2} << 20, 'b'));
    fixtures::EndlessServer endless(fixtures::EndlessServer::Framing::chunked);
    const std::filesystem::path file = disk / "file.bin";
    const std::string where = "not enough disk space : " + file.string();
    // The figures, when known, with the free space a new attempt would find.
    const struct {
        const char* name;
        std::string url;
        bool fillFirst;  // leaves no space at all
        std::optional<std::uint64_t> needed;
    } cases[] = {
        {"while the body arrives", nginx.url("/big.bin"), false, std::uint64_t{2} << 20},
        {"when the file is closed", nginx.url("/small.bin"), true, 100},
        {"length unknown", "http://127.0.0.1:" + std::to_string(endless.port()) + "/x", false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(disk / "filler");
        writeFile(file, "old");
        if (c.fillFirst) {
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), block.size())) {
            }
        }
        RecordingHandler log;
        EXPECT_FALSE(transfer::downloadFile(wide(c.url), widePath(file), log, running,
                                            transfer::SizeLimit::atMost(std::uint64_t{1} << 30)));
        EXPECT_EQ(readFile(file), "old");
        EXPECT_FALSE(std::filesystem::exists(partialOf(file)));
        const auto free = std::filesystem::space(disk).available;
        EXPECT_EQ(log.log().logLines(),
                  std::vector<std::string>{failure(
                      c.url, where + (c.needed ? " : " + std::to_string(free) + " bytes free, " +
                                                     std::to_string(*c.needed) + " bytes needed"
                                               : ""))});
    }
}

TEST_F(HttpDownload, UnresolvableHostNameIsNamedAsTheReason) {
    // Resolving asks the configured name server: only where no packet can leave loopback.
    if (!onlyLoopbackNetwork()) GTEST_SKIP() << kNeedsIsolatedNetwork;
    const std::string url = "http://no-such-host.invalid/file.bin";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(download(url));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(ui.log().logLines(),
              std::vector<std::string>{failure(url, "host name not resolved")});
}

TEST_F(HttpDownload, RefusedConnectionFailsAtOnceAndLeavesTheFile) {
    writeFile(target, "stale");
    const auto start = std::chrono::steady_clock::now();
    const std::string url = "http://127.0.0.1:" + std::to_string(fixtures::freePort()) + "/x";
    EXPECT_FALSE(download(url));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    expectUntouched("stale");
    EXPECT_EQ(ui.log().logLines(), std::vector<std::string>{failure(url, "connection refused")});
}

TEST_F(HttpDownload, UnreachableAddressGivesUpAfterTheConnectLimit) {
    fixtures::BlackholeListener unreachable;
    const auto start = std::chrono::steady_clock::now();
    const std::string url = "http://127.0.0.1:" + std::to_string(unreachable.port()) + "/x";
    EXPECT_FALSE(download(url));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 4500ms);
    EXPECT_LT(elapsed, 9s);
    EXPECT_EQ(ui.log().logLines(), std::vector<std::string>{failure(url, "timed out")});
}

// Which addresses of a pair are tried, seen from the server's request log.
TEST_F(HttpDownload, PairTriesTheAlternateOnlyWhenItDiffers) {
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        bool result;
        std::vector<std::string> requests;
    };
    const std::string base = nginx.url("");
    const Case cases[] = {
        {"primary works",
         base + "/file.bin",
         base + "/other.bin",
         true,
         {"GET /file.bin HTTP/1.1"}},
        {"alternate works",
         base + "/gone.bin",
         base + "/file.bin",
         true,
         {"GET /gone.bin HTTP/1.1", "GET /file.bin HTTP/1.1"}},
        {"same address once",
         base + "/gone.bin",
         base + "/gone.bin",
         false,
         {"GET /gone.bin HTTP/1.1"}},
        {"letter case differs",
         base + "/FILE.bin",
         base + "/file.bin",
         true,
         {"GET /FILE.bin HTTP/1.1", "GET /file.bin HTTP/1.1"}},
        {"empty primary", "", base + "/file.bin", true, {"GET /file.bin HTTP/1.1"}},
        {"both empty", "", "", false, {}},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transfer::downloadFromPair({wide(c.first), wide(c.second)}, widePath(target), ui,
                                             running, kNoLimit),
                  c.result);
        // nginx logs a request after it has sent the answer, so the line may trail the
        // download's end a little.
        auto lines = nginx.requestLines();
        for (int wait = 0; wait < 200 && lines.size() < seen + c.requests.size(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = nginx.requestLines();
        }
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(seen), lines.end()),
                  c.requests);
        seen = lines.size();
    }
}

// An answer whose header lines never end is cut off, as a body without end is.
TEST_F(HttpDownload, HeadersWithoutEndAreCutOff) {
    fixtures::EndlessServer endless(fixtures::EndlessServer::Framing::headers);
    const std::string url = "http://127.0.0.1:" + std::to_string(endless.port()) + "/x";
    writeFile(target, "before");
    EXPECT_FALSE(download(url));
    EXPECT_LT(endless.sent(), std::uint64_t{4} << 20);  // what the kernel buffers, not more
    expectUntouched("before");
    EXPECT_EQ(ui.log().logLines(),
              std::vector<std::string>{failure(url, "answer headers longer than 262144 bytes")});
}

// A server that stops sending holds the download for as long as the owner runs, and
// lets go promptly once the owner stops.
TEST_F(HttpDownload, StalledTransferEndsSoonAfterTheOwnerStops) {
    fixtures::StallingServer stalling(1000000, 1000);
    const std::string url = "http://127.0.0.1:" + std::to_string(stalling.port()) + "/x";
    writeFile(target, "before");
    auto result = std::async(std::launch::async, [&] { return download(url); });
    EXPECT_EQ(result.wait_for(2500ms), std::future_status::timeout);

    const auto stopped = std::chrono::steady_clock::now();
    running = 0;
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1500ms);  // checked about once a second
    EXPECT_FALSE(result.get());
    expectUntouched("before");  // half a file is no file
    EXPECT_EQ(ui.log().logLines(),
              std::vector<std::string>{failure(url, "stopped, the launcher is shutting down")});
}

// Shutting the logic object down while one of its tasks is stuck in a download does
// not wait for the server.
TEST_F(HttpDownload, LogicObjectShutdownEndsAStalledDownload) {
    fixtures::StallingServer stalling(1000000, 10);
    const std::wstring url = wide("http://127.0.0.1:" + std::to_string(stalling.port()) + "/x");
    std::promise<bool> outcome;
    std::promise<void> started;
    auto logic = std::make_unique<logic::launcherLogicThread>(
        nullptr, &ui, [&](logic::launcherLogicThread& self) {
            return logic::launcherLogicThread::TaskList{[&, url] {
                started.set_value();
                outcome.set_value(self.downloadFile(url, widePath(target), kNoLimit));
                return true;
            }};
        });
    started.get_future().wait();
    std::this_thread::sleep_for(300ms);
    const auto stopped = std::chrono::steady_clock::now();
    logic.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1500ms);  // checked about once a second
    EXPECT_FALSE(outcome.get_future().get());
}

}  // namespace
