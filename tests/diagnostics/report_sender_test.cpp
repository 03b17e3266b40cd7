// The report sender against a real HTTP server on loopback port 80: the bytes on the
// wire, the status and charset rules, and the fallback file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "launcher/diagnostics/report_text.h"
#include "launcher/diagnostics/wc_log_sender.h"
#include "launcher/diagnostics/win_http_client.h"
#include "tests/diagnostics/child_process.h"
#include "tests/support/wide_path.h"

namespace diagnostics {
namespace {

namespace fs = std::filesystem;

constexpr char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Hands the body to the client first, since SendRequest does not take it as an argument; a test
// can then look at client.body() to see whether it was kept or cleared.
bool post(WinHttpClient& client, const std::wstring& body) {
    client.SetBody(body);
    return client.SendRequest(L"127.0.0.1", L"POST", WCLogSender::kPath, WCLogSender::kHeaders,
                              WCLogSender::kPort);
}

TEST(ReportSender, RequestOnTheWireIsExactlyTheReportPost) {
    LoopbackReportServer server(kOk);
    WinHttpClient client(false);
    // The body holds its own &, =, newline and space, which must arrive unescaped despite the form
    // content type. Only é changes: one wide character becomes the two bytes C3 A9, so the
    // Content-Length expected below is one more than body.size().
    const std::wstring body = L"LogType=WCLOG_LAUNCHER_RPT&Context1=a&b=c\nd: caf\u00E9";
    ASSERT_TRUE(post(client, body));
    EXPECT_TRUE(client.body().empty());  // cleared after a successful exchange
    const std::string sent = "LogType=WCLOG_LAUNCHER_RPT&Context1=a&b=c\nd: caf\xC3\xA9";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              "POST /api/logs/ HTTP/1.1\r\n"
              "Host: 127.0.0.1\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: " +
                  std::to_string(sent.size()) +
                  "\r\n"
                  "\r\n" +
                  sent);
}

TEST(ReportSender, BodyBeyondTheBufferIsCutToFit) {
    LoopbackReportServer server(kOk);
    WinHttpClient client(false);
    // Each x is one byte on the wire, so the full body would need 60,000 bytes. The send still
    // succeeds with 49,999 of them, and nothing tells the caller of the cut.
    ASSERT_TRUE(post(client, std::wstring(60'000, L'x')));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\r\nContent-Length: 49999\r\n"), std::string::npos);
    EXPECT_EQ(requests[0].size() - requests[0].find("\r\n\r\n") - 4, 49'999u);
}

TEST(ReportSender, StatusLineDecidesSuccess) {
    struct Case {
        const char* statusLine;
        bool success;
    };
    // A 302 counts as success like a 200, but the same code without a reason phrase fails, so the
    // number alone does not decide.
    for (const Case c : {Case{"HTTP/1.1 302 Found", true}, Case{"HTTP/1.1 404 Not Found", false},
                         Case{"HTTP/1.1 302", false}}) {
        LoopbackReportServer server(std::string(c.statusLine) +
                                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        WinHttpClient client(false);
        EXPECT_EQ(post(client, L"LogType=WCLOG_LAUNCHER_RPT"), c.success) << c.statusLine;
        EXPECT_EQ(server.requests().size(), 1u);
        // A failed exchange keeps the body, a successful one clears it.
        EXPECT_EQ(client.body().empty(), c.success);
    }
}

TEST(ReportSender, CapitalisedUtf8CharsetDecodesTheBodyAsUtf8) {
    struct Case {
        const char* contentType;
        const char* body;
        const wchar_t* text;
    };
    // In the second row the lone E9 opens a UTF-8 sequence that never completes, and the expected
    // text is empty: even the valid caf before it is lost. The same bytes without a charset keep
    // caf and show U+FFFD for the bad one.
    const Case cases[] = {
        {"text/plain; Charset=UTF-8", "caf\xC3\xA9", L"caf\u00E9"},
        // Strict UTF-8 leaves out what does not decode; the narrow path replaces it.
        {"text/plain; Charset=UTF-8", "caf\xE9", L""},
        {"text/plain", "caf\xE9", L"caf\uFFFD"},
    };
    for (const auto& c : cases) {
        LoopbackReportServer server(std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
                                    c.contentType +
                                    "\r\nContent-Length: " + std::to_string(std::strlen(c.body)) +
                                    "\r\nConnection: close\r\n\r\n" + c.body);
        WinHttpClient client(false);
        ASSERT_TRUE(post(client, L"x"));
        EXPECT_EQ(client.responseText(), c.text) << c.contentType << " " << c.body;
    }
}

TEST(ReportSender, SilentServerEndsTheExchangeAtTheReceiveLimit) {
    LoopbackReportServer server = LoopbackReportServer::silent();
    platform::HttpTimeouts timeouts;
    timeouts.send = timeouts.receive = std::chrono::milliseconds(1000);
    WinHttpClient client(false, timeouts);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(post(client, L"x"));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 100 ms for timer slack; the upper one is far below the 30 s default,
    // so a client that ignored the given limits would fail here.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(ReportSender, DefaultTimeoutsAreThoseOfASystemSession) {
    const platform::HttpTimeouts timeouts;
    EXPECT_EQ(timeouts.connect, std::chrono::seconds(60));
    EXPECT_EQ(timeouts.send, std::chrono::seconds(30));
    EXPECT_EQ(timeouts.receive, std::chrono::seconds(30));
}

// Each test gets a fresh fixture, so globals inserted by one test do not reach the next. Senders
// made within a test share the globals and the fallback path.
class CrashRecordSend : public ::testing::Test {
protected:
    std::unique_ptr<WCLogRecord> crashRecord(const wchar_t* text) {
        auto record = std::make_unique<WCLogRecord>(0);
        record->AddContext(text);
        return record;
    }
    WCLogSender sender(const wchar_t* host = L"127.0.0.1") {
        return WCLogSender({host, [] { return std::wstring(L"KR"); }, {}},
                           WCLogSender::FallbackPathIn(widePath(scratch.root())), globals);
    }
    fs::path fallbackFile() const { return scratch.root() / "WCLogTmp.RPT"; }

    Sandbox scratch{"diagnostics-test"};
    WCLogGlobals globals;
};

TEST_F(CrashRecordSend, AcceptedRecordIsPostedCompleteAndAppendedToTheFallbackFile) {
    LoopbackReportServer server(kOk);
    // The bytes 65 61 read as the single UTF-16LE unit U+6165, so the check below sees whether
    // they survived. An even number of bytes also keeps the appended text aligned on two-byte
    // units.
    std::ofstream(fallbackFile(), std::ios::binary) << "ea";  // one earlier character
    sender().SendCrashRecord(crashRecord(L"crash text"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string body = requests[0].substr(requests[0].find("\r\n\r\n") + 4);
    EXPECT_EQ(body.rfind("LogType=WCLOG_LAUNCHER_RPT&IPAddress=", 0), 0u) << body;
    // The caller added one context; Context2 to Context5 are added on the way out, and their
    // numbering continues from the caller's.
    for (const char* part :
         {"&NationCode=KR&OSInfo=OS_UNKNOWN ServicePack : Linux ", "&Version=-1&", "&Pos=INVALID&",
          "&Context1=crash text&", "&Context2=MemInfo = \nTotal Mem : ", "&Context3=LoadMesh = &",
          "&Context4=MD5Item = &Context5=LoadStuff = "}) {
        EXPECT_NE(body.find(part), std::string::npos) << part;
    }
    // The file holds the record in another form than the post: UTF-16LE, a slash after each name
    // and value, and no LogType in front.
    const std::wstring kept = fromUtf16Le(readFile(fallbackFile()));
    EXPECT_EQ(kept.rfind(L"\u6165IPAddress/", 0), 0u);  // appended after the earlier bytes
    EXPECT_NE(kept.find(L"/Context1/crash text/Context2/MemInfo = \nTotal Mem : "),
              std::wstring::npos);
    const std::wstring end = L"/Context4/MD5Item = /Context5/LoadStuff = /";
    EXPECT_EQ(kept.substr(kept.size() - end.size()), end);
}

TEST_F(CrashRecordSend, RejectedOrUndeliveredRecordLeavesTheFallbackFileAlone) {
    std::ofstream(fallbackFile(), std::ios::binary) << "before";
    {
        LoopbackReportServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        sender().SendCrashRecord(crashRecord(L"one"));
        EXPECT_EQ(server.requests().size(), 1u);
    }
    // The test's server went away with the block above, so this record meets no listener.
    sender().SendCrashRecord(crashRecord(L"nobody listens"));
    sender(L"").SendCrashRecord(crashRecord(L"no host"));
    EXPECT_EQ(readFile(fallbackFile()), "before");
}

TEST_F(CrashRecordSend, TwoRecordsFollowEachOtherInTheFallbackFile) {
    // A global precedes the record's own contexts and is written again for each record.
    globals.Insert(L"Version", L"-1");
    WCLogRecord first, second;
    first.AddContext(L"first");
    second.AddContext(L"second");
    // Two separate senders write here, so appending must not depend on state kept in one.
    sender().WriteFallbackFile(first);
    sender().WriteFallbackFile(second);
    EXPECT_EQ(readFile(fallbackFile()),
              Utf16LeBytes(L"Version/-1/Context1/first/Version/-1/Context1/second/"));
}

}  // namespace
}  // namespace diagnostics
