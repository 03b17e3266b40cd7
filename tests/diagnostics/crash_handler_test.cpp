// The crash handler in real processes: a child program that installs it and crashes,
// and the launcher binary itself. Each crash must leave its report in the file beside
// the program and post one record to the report server on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/diagnostics/child_process.h"
#include "tests/support/isolated_network.h"
#include "tests/support/wide_path.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Sanitizer builds: the child's own handler must see the faults.
const std::map<std::string, std::string> kChildEnvironment{
    {"ASAN_OPTIONS",
     "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:"
     "use_sigaltstack=0:detect_leaks=0"}};

// One report of the report file, taken apart.
struct Report {
    std::wstring time;
    std::wstring faultModule;
    std::wstring faultText;  // address, section and offset
    std::vector<std::wstring> frameModules;
    std::vector<std::wstring> frameAddresses;
    std::vector<std::wstring> frameLogical;  // segment:offset
    std::vector<std::wstring> leftOut;       // lines that count frames left out
    std::size_t dumpBytes = 0;
    bool regionBlock = false;
};

std::vector<std::wstring> lines(const std::wstring& text) {
    std::vector<std::wstring> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
        out.push_back(text.substr(start, end - start));
    }
    out.push_back(text.substr(start));
    return out;
}

std::vector<Report> parseReports(const std::wstring& file) {
    static const std::wregex time(
        L"ExceptionTime: (\\d{4}-\\d\\d-\\d\\d \\[\\d\\d:\\d\\d:\\d\\d\\])");
    static const std::wregex fault(L"Fault address:  ([0-9A-F]{16} [0-9A-F]{2}:[0-9A-F]{8}) (.*)");
    static const std::wregex frame(L"([0-9A-F]{16})  [0-9A-F]{16}  ([0-9A-F]{4}:[0-9A-F]{8}) (.*)");
    static const std::wregex leftOut(L"\\.\\.\\. \\d+ frames? left out \\.\\.\\.");
    static const std::wregex dump(L"0x[0-9A-F]{16}: ((?:[0-9A-F]{2} )+)");
    std::vector<Report> reports;
    bool inStack = false;
    for (const auto& line : lines(file)) {
        std::wsmatch m;
        if (std::regex_match(line, m, time)) {
            reports.emplace_back().time = m[1];
        } else if (reports.empty()) {
            ADD_FAILURE() << "text before the first report";
            return reports;
        } else if (std::regex_match(line, m, fault)) {
            reports.back().faultText = m[1], reports.back().faultModule = m[2];
        } else if (line == L"Address           Frame             Logical addr  Module") {
            inStack = true;
        } else if (inStack && std::regex_match(line, m, frame)) {
            reports.back().frameAddresses.push_back(m[1]);
            reports.back().frameLogical.push_back(m[2]);
            reports.back().frameModules.push_back(m[3]);
        } else if (inStack && std::regex_match(line, leftOut)) {
            reports.back().leftOut.push_back(line);
        } else if (std::regex_match(line, m, dump)) {
            inStack = false;
            reports.back().dumpBytes += m[1].length() / 3;
        } else {
            inStack = false;
            if (line.rfind(L"=====", 0) == 0) reports.back().regionBlock = true;
        }
    }
    return reports;
}

std::string bodyOf(const std::string& request) {
    const auto end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

std::string narrow(const std::wstring& text) {
    return platform::narrowFromWide(text);
}

// The value of one context in a form body (contexts hold no "&" here).
std::string contextOf(const std::string& body, int number) {
    const std::string key = "&Context" + std::to_string(number) + "=";
    const auto start = body.find(key);
    if (start == std::string::npos) return {};
    const auto end = body.find("&Context", start + key.size());
    return body.substr(start + key.size(),
                       end == std::string::npos ? end : end - start - key.size());
}

// The call-stack block and the stack dump of a file holding one report, as the record
// carries them.
struct FileBlocks {
    std::wstring callStack, stackDump;
};
FileBlocks blocksOf(const std::wstring& file) {
    const auto stack = file.find(L"\nCall stack:\n");
    const auto dump = file.find(L"\nStackDump:");
    if (stack == std::wstring::npos || dump == std::wstring::npos || file.back() != L'\n')
        return {};
    const auto stackStart = stack + 13, dumpStart = dump + 11;
    return {file.substr(stackStart, dump - stackStart),
            file.substr(dumpStart, file.size() - 1 - dumpStart)};
}

// "SS:OOOOOOOO" from the child and a frame's "SSSS:OOOOOOOO": whether the frame lies in
// the first `span` bytes of that function.
bool inFunction(const std::wstring& frame, const std::string& function, unsigned span = 0x100) {
    unsigned fs = 0, fo = 0, ss = 0, so = 0;
    if (std::swscanf(frame.c_str(), L"%x:%x", &fs, &fo) != 2 ||
        std::sscanf(function.c_str(), "%x:%x", &ss, &so) != 2) {
        return false;
    }
    return fs == ss && fo >= so && fo < so + span;
}

class CrashHandler : public ::testing::Test {
protected:
    CrashHandler() { fs::copy_file(CRASH_CHILD, program()); }

    // The child as a program named "launcher": it reports into launcher.RPT beside itself.
    fs::path program() const { return scratch.root() / "launcher"; }
    fs::path reportFile() const { return scratch.root() / "launcher.RPT"; }
    fs::path fallbackFile() const { return scratch.root() / "WCLogTmp.RPT"; }

    int crash(const std::string& mode, std::size_t stackLimit = 0,
              const std::string& receiveMs = "3000", std::string* firstLine = nullptr) {
        ChildProcess child(
            {program().string(), mode, "127.0.0.1", receiveMs},
            {scratch.root(), kChildEnvironment, stackLimit, firstLine != nullptr, {}});
        if (firstLine) *firstLine = child.firstLine();
        const auto status = child.waitFor(60s);
        if (!status) ADD_FAILURE() << mode << ": the crashed process did not end";
        return status.value_or(0);
    }

    std::vector<Report> reports() const {
        return parseReports(fromUtf16Le(readFile(reportFile())));
    }

    Sandbox scratch{"diagnostics-test"};
};

bool endedBy(int status, int signal) {
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

TEST_F(CrashHandler, NullWriteIsReportedWithModuleFramesAndDumpAndPostedOnce) {
    LoopbackReportServer server(kOk);
    EXPECT_TRUE(endedBy(crash("null"), SIGSEGV));
    const auto found = reports();
    ASSERT_EQ(found.size(), 1u);
    const Report& report = found[0];
    const std::wstring self = widePath(program());
    EXPECT_EQ(report.faultModule, self);
    ASSERT_GE(report.frameModules.size(), 4u);  // the null write, middle, outer, main
    for (int i = 0; i < 4; ++i) EXPECT_EQ(report.frameModules[i], self) << i;
    EXPECT_EQ(report.frameAddresses[0], report.faultText.substr(0, 16));
    EXPECT_EQ(report.dumpBytes, 2048u);
    EXPECT_FALSE(report.regionBlock);
    EXPECT_EQ(readFile(reportFile()).size() % 2, 0u);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string body = bodyOf(requests[0]);
    EXPECT_EQ(body.rfind("LogType=WCLOG_LAUNCHER_RPT&", 0), 0u);
    const std::vector<std::string> parts{std::string("&NationCode=KR&"),
                                         "&Context1=" + narrow(report.time) + "&",
                                         "&Context2=" + narrow(report.faultText) + "\n&",
                                         std::string("&Context3=\nRegisters:\nRAX:"),
                                         std::string("&Context4=Address           Frame"),
                                         std::string("&Context5=\nStackBase: "),
                                         std::string("&Context6=MemInfo = \nTotal Mem : "),
                                         std::string("&Context8=MD5Item =     LoadStuff = ")};
    for (const auto& part : parts) {
        EXPECT_NE(body.find(part), std::string::npos) << part;
    }
    EXPECT_TRUE(fs::exists(fallbackFile()));
}

TEST_F(CrashHandler, SecondCrashIsAppendedToTheReportFile) {
    LoopbackReportServer server(kOk);
    crash("null");
    const std::string first = readFile(reportFile());
    crash("null");
    const std::string both = readFile(reportFile());
    EXPECT_EQ(both.substr(0, first.size()), first);
    EXPECT_EQ(reports().size(), 2u);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(CrashHandler, StackOverflowIsReportedFromTheAlternateStack) {
    LoopbackReportServer server(kOk);
    EXPECT_TRUE(endedBy(crash("overflow", 512 * 1024), SIGSEGV));
    const auto found = reports();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].faultModule, widePath(program()));
    // Thousands of frames: the first 64 and the last 16 are kept, the rest counted.
    EXPECT_EQ(found[0].frameModules.size(), 80u);
    ASSERT_EQ(found[0].leftOut.size(), 1u);
    EXPECT_TRUE(found[0].dumpBytes == 2048 || found[0].regionBlock);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string body = bodyOf(requests[0]);
    EXPECT_LE(body.size(), 49'999u);
    // The record keeps every field, the ones after the call stack too.
    EXPECT_NE(contextOf(body, 4).find(narrow(found[0].leftOut[0])), std::string::npos);
    EXPECT_EQ(contextOf(body, 5).rfind("\nStackBase: ", 0), 0u);
    EXPECT_EQ(contextOf(body, 6).rfind("MemInfo = \nTotal Mem : ", 0), 0u);
    EXPECT_EQ(contextOf(body, 7), "LoadMesh = ");
    EXPECT_EQ(contextOf(body, 8), "MD5Item =     LoadStuff = ");
}

TEST_F(CrashHandler, StackOverflowOnAnotherThreadIsReportedToo) {
    // With a signal stack the thread set up itself, and on a thread that set up nothing
    // (as the torrent and UI libraries' threads do not).
    for (const char* mode : {"threadoverflow", "rawthreadoverflow"}) {
        fs::remove(reportFile());
        LoopbackReportServer server(kOk);
        EXPECT_TRUE(endedBy(crash(mode, 512 * 1024), SIGSEGV)) << mode;
        const auto found = reports();
        ASSERT_EQ(found.size(), 1u) << mode;
        EXPECT_EQ(found[0].faultModule, widePath(program())) << mode;
        EXPECT_EQ(found[0].frameModules.size(), 80u) << mode;
        EXPECT_EQ(server.requests().size(), 1u) << mode;
    }
}

TEST_F(CrashHandler, AbortIsReportedInsideTheCLibrary) {
    LoopbackReportServer server(kOk);
    EXPECT_TRUE(endedBy(crash("abort"), SIGABRT));
    const auto found = reports();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].faultModule.find(L"libc.so"), std::wstring::npos)
        << narrow(found[0].faultModule);
    EXPECT_GE(found[0].frameModules.size(), 1u);
    EXPECT_EQ(found[0].dumpBytes, 2048u);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CrashHandler, UncaughtExceptionIsReportedOnceThenAborts) {
    LoopbackReportServer server(kOk);
    EXPECT_TRUE(endedBy(crash("terminate"), SIGABRT));
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The report of an uncaught exception starts at the throw, and the file and the record
// read the same stack, while it is still whole.
TEST_F(CrashHandler, UncaughtExceptionShowsTheFunctionThatThrewInFileAndRecord) {
    LoopbackReportServer server(kOk);
    std::string thrower;
    EXPECT_TRUE(endedBy(crash("throw", 0, "3000", &thrower), SIGABRT));
    ASSERT_FALSE(thrower.empty());
    const auto found = reports();
    ASSERT_EQ(found.size(), 1u);
    const Report& report = found[0];
    EXPECT_EQ(report.faultModule, widePath(program()));
    EXPECT_TRUE(inFunction(report.faultText.substr(17), thrower))
        << narrow(report.faultText) << " " << thrower;
    ASSERT_GE(report.frameLogical.size(), 3u);  // the thrower, its caller, main
    EXPECT_TRUE(inFunction(report.frameLogical[0], thrower)) << narrow(report.frameLogical[0]);
    EXPECT_EQ(report.dumpBytes, 2048u);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string body = bodyOf(requests[0]);
    const FileBlocks file = blocksOf(fromUtf16Le(readFile(reportFile())));
    ASSERT_FALSE(file.callStack.empty());
    EXPECT_EQ(contextOf(body, 4), narrow(file.callStack));
    EXPECT_EQ(contextOf(body, 5), narrow(file.stackDump));
}

TEST_F(CrashHandler, FramePointerThatPointsNowhereGivesAOneLineCallStack) {
    LoopbackReportServer server(kOk);
    EXPECT_TRUE(endedBy(crash("badframe"), SIGSEGV));
    const auto found = reports();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].frameModules.size(), 1u);
    EXPECT_EQ(found[0].frameModules[0], widePath(program()));
    const std::wstring text = fromUtf16Le(readFile(reportFile()));
    EXPECT_NE(text.find(L"  0000000000000010  "), std::wstring::npos);
}

TEST_F(CrashHandler, ServerThatNeverAnswersStillLetsTheProcessEnd) {
    auto server = LoopbackReportServer::silent();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(endedBy(crash("null", 0, "2000"), SIGSEGV));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(fs::exists(fallbackFile()));  // undelivered: not kept
}

// A handler that cannot finish (here: the region code is read under a lock the crashed
// thread holds) is ended by the watchdog, with the fault's own signal.
TEST_F(CrashHandler, WatchdogEndsAStuckHandlerByTheFaultsSignal) {
    LoopbackReportServer server(kOk);
    const auto start = std::chrono::steady_clock::now();
    const int status = crash("heldlock", 0, "1000");
    EXPECT_TRUE(endedBy(status, SIGSEGV)) << (WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(reports().size(), 1u);
}

// A fault of the handler itself (here while it reads the region code, after the report
// file was written) ends the process at once, by the first fault's signal.
TEST_F(CrashHandler, FaultInsideTheHandlerEndsTheProcessByTheFirstFault) {
    LoopbackReportServer server(kOk);
    const auto start = std::chrono::steady_clock::now();
    const int status = crash("handlercrash", 0, "1000");
    EXPECT_TRUE(endedBy(status, SIGSEGV)) << (WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CrashHandler, NoReportServerMeansReportFileOnly) {
    EXPECT_TRUE(endedBy(crash("null"), SIGSEGV));
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_FALSE(fs::exists(fallbackFile()));
}

// The launcher binary in a scratch installation with the recording UI beside it, its
// report server's name pointing at loopback.
class LauncherCrashHandler : public ::testing::Test {
protected:
    LauncherCrashHandler() {
        fs::create_directories(installation() / "launcher");
        fs::create_directories(scratch.root() / "run");
        fs::copy_file(LAUNCHER_BINARY, launcher());
        fs::copy_file(RECORDING_UI_LIBRARY, installation() / "launcher" / "libUI.so");
        std::ofstream(hosts()) << "127.0.0.1 localhost " REPORT_SERVER_HOST "\n";
    }

    fs::path installation() const { return scratch.root() / "install"; }
    fs::path launcher() const { return installation() / "launcher" / "launcher"; }
    fs::path log() const { return scratch.root() / "ui.log"; }
    fs::path hosts() const { return scratch.root() / "hosts"; }

    ChildProcess::Options options(const std::map<std::string, std::string>& extra) const {
        auto environment = kChildEnvironment;
        environment.insert({{"RECORDING_UI_LOG", log().string()},
                            {"RECORDING_UI_WAIT_STATUS", "NEVER"},
                            {"RECORDING_UI_WAIT_MS", "30000"},
                            {"XDG_RUNTIME_DIR", (scratch.root() / "run").string()}});
        for (const auto& [name, value] : extra) environment[name] = value;
        ChildProcess::Options result{installation(), environment, 0, false, hosts()};
        return result;
    }

    std::vector<Report> reports() const {
        return parseReports(fromUtf16Le(readFile(installation() / "launcher" / "launcher.RPT")));
    }

    Sandbox scratch{"diagnostics-test"};
};

// The launcher executable installs the handler before main: a fault sent to it while
// its UI runs leaves launcher.RPT beside it and posts the record.
TEST_F(LauncherCrashHandler, LauncherBinaryReportsAFaultBesideItself) {
    ASSERT_TRUE(onlyLoopbackNetwork()) << kNeedsIsolatedNetwork;
    LoopbackReportServer server(kOk);
    ChildProcess child({launcher().string(), "quarn"}, options({{"RECORDING_UI_READY", "0"}}));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (readFile(log()).find("\nrun") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(readFile(log()).find("\nrun"), std::string::npos) << readFile(log());
    ::kill(child.pid(), SIGSEGV);
    const auto status = child.waitFor(60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(endedBy(*status, SIGSEGV));
    const auto found = reports();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].faultModule.empty());
    EXPECT_GE(found[0].frameModules.size(), 1u);
    EXPECT_EQ(server.requests().size(), 1u);
}

// A crash in the middle of the first load of the options (a launcher/update.cfg nested
// too deeply for the reader's stack): the handler must not wait for that load, which
// will never end, to learn the region code.
TEST_F(LauncherCrashHandler, CrashInsideTheFirstOptionsLoadIsReportedAtOnce) {
    ASSERT_TRUE(onlyLoopbackNetwork()) << kNeedsIsolatedNetwork;
    constexpr int kDepth = 400'000;
    std::string nested = "<info code=\"KR\">";
    for (int i = 0; i < kDepth; ++i) nested += "<a>";
    for (int i = 0; i < kDepth; ++i) nested += "</a>";
    std::ofstream(installation() / "launcher" / "update.cfg") << nested << "</info>";
    LoopbackReportServer server(kOk);
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child({launcher().string(), "quarn"}, options({}));
    const auto status = child.waitFor(60s);
    ASSERT_TRUE(status) << "the crashed launcher did not end";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_TRUE(endedBy(*status, SIGSEGV)) << (WIFSIGNALED(*status) ? WTERMSIG(*status) : -1);
    EXPECT_EQ(reports().size(), 1u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string body = bodyOf(requests[0]);
    EXPECT_NE(body.find("&NationCode=&"), std::string::npos);  // the load never finished
    EXPECT_EQ(contextOf(body, 8), "MD5Item =     LoadStuff = ");
}

}  // namespace
