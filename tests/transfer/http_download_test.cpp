// Single-file downloads against real servers on loopback: nginx for the ordinary
// answers, small socket servers for the ones nginx will not give.
#include "launcher/transfer/http_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "launcher/common/strings.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "tests/support/isolated_network.h"
#include "tests/support/wide_path.h"
#include "tests/transfer/fixtures.h"
#include "tests/transfer/recording_handler.h"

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

class HttpDownload : public testing::Test {
protected:
    HttpDownload() {
        std::filesystem::create_directory(sandbox / "www");
        writeFile(sandbox / "www" / "file.bin", body);
        writeFile(sandbox / "www" / "empty.bin", "");
        writeFile(sandbox / "www" / "a b c d.bin", "spaced");
    }

    bool download(const std::string& url) {
        return transfer::downloadFile(wide(url), widePath(target), ui, running);
    }

    fixtures::Sandbox sandbox;
    std::string body = fixtures::randomBytes(300000, 1);
    fixtures::Nginx nginx{sandbox / "www"};
    std::filesystem::path target = sandbox / "download.bin";
    fixtures::RecordingHandler ui;
    std::atomic<int> running{1};
};

TEST_F(HttpDownload, OkAnswerFillsTheFileAndLogsBothAddresses) {
    writeFile(target, "older and longer content that must not survive the download" + body);
    const std::string url = nginx.url("/file.bin");
    ASSERT_TRUE(download(url));
    EXPECT_EQ(readFile(target), body);
    EXPECT_EQ(ui.log().logLines(),
              (std::vector<std::string>{kRequestPrefix + url, kRedirectPrefix + url}));
}

TEST_F(HttpDownload, ErrorAnswerIsFalseAndLeavesTheErrorBody) {
    const std::string url = nginx.url("/missing.bin");
    EXPECT_FALSE(download(url));
    EXPECT_NE(readFile(target).find("404 Not Found"), std::string::npos);
    EXPECT_EQ(ui.log().logLines(),
              (std::vector<std::string>{kRequestPrefix + url, failure(url, "HTTP status 404")}));
}

TEST_F(HttpDownload, RedirectToAnotherPortIsFollowedAndLogged) {
    fixtures::Sandbox otherRoot;
    writeFile(otherRoot / "moved", "not this one");
    const std::string final = nginx.url("/file.bin");
    fixtures::Nginx front(otherRoot.path(), {"location = /moved { return 302 " + final + "; }"});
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
        fixtures::RecordingHandler log;
        EXPECT_FALSE(transfer::downloadFile(wide(url), wide(c.target.string()), log, running));
        EXPECT_EQ(log.log().logLines(),
                  std::vector<std::string>{failure(url, "cannot create the local file " +
                                                            c.target.string() + " : " + c.reason)});
    }
    EXPECT_TRUE(nginx.requestLines().empty());
}

// A disk that fills up is a failed download with the OS reason, whether the write
// fails while the body arrives or only when the file is closed (a small body sits in
// the stream buffer until then).
TEST_F(HttpDownload, FullDiskIsAFailureWithTheOsReason) {
    writeFile(sandbox / "www" / "small.bin", std::string(100, 's'));
    const std::filesystem::path full = "/dev/full";
    ASSERT_TRUE(std::filesystem::is_character_file(full));
    for (const char* file : {"/small.bin", "/file.bin"}) {
        SCOPED_TRACE(file);
        fixtures::RecordingHandler log;
        const std::string url = nginx.url(file);
        EXPECT_FALSE(transfer::downloadFile(wide(url), widePath(full), log, running));
        EXPECT_EQ(log.log().logLines(),
                  std::vector<std::string>{failure(url, "write failed : No space left on device")});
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

TEST_F(HttpDownload, RefusedConnectionFailsAtOnceWithAnEmptyFile) {
    writeFile(target, "stale");
    const auto start = std::chrono::steady_clock::now();
    const std::string url = "http://127.0.0.1:" + std::to_string(fixtures::freePort()) + "/x";
    EXPECT_FALSE(download(url));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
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
                                             running),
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

// A server that stops sending holds the download for as long as the owner runs, and
// lets go promptly once the owner stops.
TEST_F(HttpDownload, StalledTransferEndsSoonAfterTheOwnerStops) {
    fixtures::StallingServer stalling(1000000, 1000);
    const std::string url = "http://127.0.0.1:" + std::to_string(stalling.port()) + "/x";
    auto result = std::async(std::launch::async, [&] { return download(url); });
    EXPECT_EQ(result.wait_for(2500ms), std::future_status::timeout);

    const auto stopped = std::chrono::steady_clock::now();
    running = 0;
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1500ms);  // checked about once a second
    EXPECT_FALSE(result.get());
    EXPECT_EQ(readFile(target), std::string(1000, 'x'));  // what arrived is kept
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
    auto logic =
        std::make_unique<launcherLogicThread>(nullptr, &ui, [&](launcherLogicThread& self) {
            return launcherLogicThread::TaskList{[&, url] {
                started.set_value();
                outcome.set_value(self.downloadFile(url, widePath(target)));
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
