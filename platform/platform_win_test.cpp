// The Windows platform layer, run under Wine (or on Windows) by the Windows test pass.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <fstream>
#include <string>

#include "contracts/archive_contract.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/named_mutex.h"
#include "platform/positioned_file.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "platform/report_file.h"
#include "platform/system_info.h"
#include "platform/system_path_win.h"

namespace {

// The records the 32-bit archive library reads, at the sizes it expects.
static_assert(sizeof(void*) != 4 || sizeof(ArchiveCallbacks) == 52);
static_assert(sizeof(void*) != 4 || sizeof(ExtractParams) == 28);

// A scratch folder below the system's temporary folder whose name lies outside ASCII
// (Korean, Thai, Latin-1), made the current directory for one test.
std::wstring tempFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    return temp;
}

class WinScratch : public ::testing::Test {
protected:
    WinScratch() {
        root_ = tempFolder() + L"quarn-\uAC8C\uC784-\u0E40\u0E01\u0E21-\u00DCber-" +
                std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
        EXPECT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
        GetCurrentDirectoryW(MAX_PATH, previous_);
        SetCurrentDirectoryW(root_.c_str());
    }
    ~WinScratch() override {
        SetCurrentDirectoryW(previous_);
        removeTree(root_);
    }

    std::wstring at(const std::wstring& relative) const { return root_ + L"\\" + relative; }

    void write(const std::wstring& relative, const std::string& content) const {
        const HANDLE file = CreateFileW(at(relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(file);
    }

    std::string read(const std::wstring& relative) const {
        const auto content = platform::readWholeFile(at(relative));
        return content ? *content : "<unreadable>";
    }

    std::wstring root_;

private:
    static void removeTree(const std::wstring& path) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring child = path + L"\\" + name;
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    removeTree(child);
                } else {
                    DeleteFileW(child.c_str());
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    }

    wchar_t previous_[MAX_PATH] = {};
};

TEST(WinEncoding, NarrowIsUtf8AndTheContractsAnsiFormFollowsTheCodePage) {
    // The manifest every program of the tree carries makes UTF-8 the process's ANSI
    // code page, so the contracts' ANSI text is the narrow text itself. (A launcher
    // without it runs the road under other code pages: wine.code_page.*.)
    ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
    EXPECT_TRUE(platform::processCodePageIsUtf8());
    EXPECT_EQ(platform::ansiFromNarrow("\xEA\xB2\x8C"), "\xEA\xB2\x8C");
    EXPECT_EQ(platform::wideFromAnsi("\xEA\xB2\x8C"), L"\uAC8C");
    EXPECT_EQ(platform::narrowFromWide(L"\uAC8C\uC784/\u0E40\u0E01\u0E21/\u00DCber"),
              "\xEA\xB2\x8C\xEC\x9E\x84/\xE0\xB9\x80\xE0\xB8\x81\xE0\xB8\xA1/\xC3\x9C"
              "ber");
    EXPECT_EQ(platform::wideFromNarrow("\xF0\x9F\x8E\xAE"), L"\U0001F3AE");
    // What is not text gives nothing rather than "?", which would name another file.
    EXPECT_EQ(platform::narrowFromWide(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
    EXPECT_EQ(platform::wideFromNarrow("\xC3"), L"");
    EXPECT_EQ(platform::narrowFromWide(L""), "");
    EXPECT_EQ(platform::wideFromNarrow(""), L"");
}

TEST_F(WinScratch, TheCRunTimeOpensUtf8FileNames) {
    // libtorrent's, libarchive's and our own narrow file names reach the C run-time.
    const std::string name = platform::narrowFromWide(at(L"\uAC8C\uC784.txt"));
    ASSERT_FALSE(name.empty());
    {
        std::ofstream out(name, std::ios::binary);
        out << "saved";
    }
    EXPECT_EQ(read(L"\uAC8C\uC784.txt"), "saved");
}

TEST(WinLongPaths, LongPathsTakeTheLongFormMadeFullShortOnesStayAsTheyAre) {
    const std::wstring folder = L"C:\\games\\" + std::wstring(250, L'a');
    const struct {
        std::wstring given, expected;
    } cases[] = {
        {L"C:/games/short.txt", L"C:/games/short.txt"},
        {folder + L"/data/./x/../file.txt", L"\\\\?\\" + folder + L"\\data\\file.txt"},
        {L"\\\\server\\share\\" + std::wstring(250, L'b'),
         L"\\\\?\\UNC\\server\\share\\" + std::wstring(250, L'b')},
        {L"\\\\?\\" + folder + L"/kept", L"\\\\?\\" + folder + L"/kept"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::systemPath(c.given), c.expected);
    // The torrent engine takes paths up to what the long form holds.
    EXPECT_TRUE(platform::pathFits(std::string(30000, 'x')));
    EXPECT_FALSE(platform::pathFits(std::string(33000, 'x')));
}

// Folders and files more than 260 units deep, named as the launcher names them ("/"
// joins), through every file call of the layer.
TEST_F(WinScratch, FilesBeyond260UnitsAreMadeReadReplacedAndRemoved) {
    const std::wstring deep = root_ + L"/" + std::wstring(100, L'\uAC8C') + L"/" +
                              std::wstring(100, L'b') + L"/" + std::wstring(100, L'c');
    ASSERT_GT(deep.size(), 300u);
    ASSERT_TRUE(platform::makeDirectories(deep));
    EXPECT_TRUE(platform::isDirectory(deep));
    const std::wstring file = deep + L"/file.txt";
    std::FILE* out = platform::createOwnFile(file);
    ASSERT_NE(out, nullptr);
    std::fputs("first", out);
    std::fclose(out);
    EXPECT_EQ(platform::probeOpen(file), platform::OpenOutcome::opened);
    EXPECT_EQ(platform::readWholeFile(file).value_or("<unreadable>"), "first");
    ASSERT_TRUE(platform::replaceFileContent(file, "second"));
    EXPECT_EQ(platform::readWholeFile(file).value_or("<unreadable>"), "second");
    EXPECT_TRUE(platform::setPermissionBits(file, 0444));
    EXPECT_TRUE(platform::clearReadOnly(file));
    EXPECT_TRUE(platform::moveFileOver(file, deep + L"/moved.txt"));
    EXPECT_TRUE(platform::removeFile(deep + L"/moved.txt"));
    EXPECT_EQ(platform::probeOpen(deep + L"/moved.txt"), platform::OpenOutcome::fileNotFound);

    // The torrent's store, on UTF-8 paths.
    const std::string piece = platform::narrowFromWide(deep + L"/more/piece.bin");
    std::error_code error;
    ASSERT_TRUE(platform::makeParentDirectories(piece, error)) << error.message();
    {
        auto stored = platform::PositionedFile::open(
            piece, platform::PositionedFile::Access::readWrite, error);
        ASSERT_TRUE(stored.isOpen()) << error.message();
        ASSERT_TRUE(stored.writeAt("abc", 3, 0, error));
    }
    EXPECT_EQ(platform::regularFileSize(piece), 3u);
    const std::string renamed = piece + ".done";
    EXPECT_TRUE(platform::renameFile(piece, renamed, error)) << error.message();
    EXPECT_TRUE(platform::removeRegularFile(renamed, error));
    EXPECT_FALSE(platform::regularFileSize(renamed));
}

TEST_F(WinScratch, ProbeOpenTellsFileNotFoundFromPathNotFound) {
    write(L"present.txt", "x");
    CreateDirectoryW(at(L"folder").c_str(), nullptr);
    using platform::OpenOutcome;
    EXPECT_EQ(platform::probeOpen(at(L"present.txt")), OpenOutcome::opened);
    EXPECT_EQ(platform::probeOpen(at(L"folder")), OpenOutcome::opened);
    EXPECT_EQ(platform::probeOpen(at(L"missing.txt")), OpenOutcome::fileNotFound);
    EXPECT_EQ(platform::probeOpen(at(L"nowhere\\missing.txt")), OpenOutcome::pathNotFound);
    EXPECT_EQ(platform::probeOpen(at(L"present.txt\\below")), OpenOutcome::pathNotFound);
    // Held open without sharing by another handle: present all the same.
    const HANDLE held = CreateFileW(at(L"present.txt").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::probeOpen(at(L"present.txt")), OpenOutcome::otherError);
    CloseHandle(held);
}

TEST_F(WinScratch, CurrentDirectoryKeepsItsNonAsciiName) {
    EXPECT_EQ(platform::currentDirectory(), root_);
    EXPECT_EQ(platform::currentDirectoryProblem(), "");
    EXPECT_FALSE(platform::executableDirectory().empty());
    EXPECT_TRUE(platform::isDirectory(platform::executableDirectory()));
}

// Paths of the launcher live in 260 units: a current directory of 259 is the longest
// it takes; one longer is refused with its length, not cut short or read past.
TEST_F(WinScratch, CurrentDirectoryOfMoreThan259UnitsIsRefusedWithItsLength) {
    std::wstring deep = root_;
    while (deep.size() < 259) {
        deep += L"\\" + std::wstring(std::min<std::size_t>(50, 258 - deep.size()), L'd');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr)) << deep.size();
    }
    ASSERT_EQ(deep.size(), 259u);
    const std::wstring longer = deep + L"\\e";
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + longer).c_str(), nullptr));

    ASSERT_TRUE(SetCurrentDirectoryW(deep.c_str()));
    EXPECT_EQ(platform::currentDirectory(), deep);
    EXPECT_EQ(platform::currentDirectoryProblem(), "");
    // Wine, like Windows without long-path support, may refuse the longer one itself.
    if (!SetCurrentDirectoryW((L"\\\\?\\" + longer).c_str())) {
        GTEST_SKIP() << "this system keeps the current directory within 260 units";
    }
    EXPECT_EQ(platform::currentDirectory(), L"");
    EXPECT_EQ(platform::currentDirectoryProblem(),
              "the current directory is 261 characters long, more than the 259 the launcher "
              "can use");
}

TEST_F(WinScratch, ReadOnlyFilesAreClearedRemovedAndKeptWhenReplaced) {
    write(L"locked.txt", "old");
    SetFileAttributesW(at(L"locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(platform::clearReadOnly(at(L"locked.txt")));
    EXPECT_EQ(GetFileAttributesW(at(L"locked.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(platform::clearReadOnly(at(L"missing.txt")));

    SetFileAttributesW(at(L"locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(platform::removeFile(at(L"locked.txt")));
    EXPECT_EQ(GetFileAttributesW(at(L"locked.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(platform::removeFile(at(L"locked.txt")));  // nothing there: fine

    ASSERT_TRUE(platform::makeDirectories(at(L"a\\b/c")));
    write(L"a\\b\\c\\file", "x");
    EXPECT_FALSE(platform::removeFile(at(L"a\\b")));  // a folder with content stays
    EXPECT_TRUE(platform::removeFile(at(L"a\\b\\c\\file")));
    EXPECT_TRUE(platform::removeFile(at(L"a\\b\\c")));  // an empty one goes

    write(L"source", "s");
    write(L"target", "t");
    SetFileAttributesW(at(L"source").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(platform::copyPermissions(at(L"source"), at(L"target")));
    EXPECT_NE(GetFileAttributesW(at(L"target").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(platform::copyPermissions(at(L"missing"), at(L"target")));
}

TEST_F(WinScratch, ReplacingAFileLeavesOldOrNewContentWhole) {
    write(L"version.cfg", "old");
    EXPECT_TRUE(platform::replaceFileContent(at(L"version.cfg"), "new"));
    EXPECT_EQ(read(L"version.cfg"), "new");

    // A folder where the file belongs, or a missing directory: refused, nothing left.
    CreateDirectoryW(at(L"folder.cfg").c_str(), nullptr);
    platform::WriteFailure failure;
    EXPECT_FALSE(platform::replaceFileContent(at(L"folder.cfg"), "x", &failure));
    EXPECT_EQ(failure.reason, "Is a directory");  // not Windows' "access denied"
    EXPECT_TRUE(platform::isDirectory(at(L"folder.cfg")));
    EXPECT_FALSE(platform::replaceFileContent(at(L"nowhere\\x.cfg"), "x", &failure));

    write(L"from", "moved");
    EXPECT_TRUE(platform::moveFileOver(at(L"from"), at(L"version.cfg")));
    EXPECT_EQ(read(L"version.cfg"), "moved");
    EXPECT_FALSE(platform::moveFileOver(at(L"from"), at(L"version.cfg")));
    EXPECT_EQ(read(L"version.cfg"), "moved");
    write(L"from", "renamed");
    EXPECT_TRUE(platform::renameFileOver(at(L"from"), at(L"version.cfg")));
    EXPECT_EQ(read(L"version.cfg"), "renamed");

    // The only files made on the way are gone again.
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(at(L"*.new-*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

TEST_F(WinScratch, ReadFileKeepsTheKindsOfMissingApart) {
    write(L"list.dat", std::string(300000, 'q'));
    CreateDirectoryW(at(L"folder").c_str(), nullptr);
    using platform::OpenOutcome;
    OpenOutcome outcome{};
    auto file = platform::ReadFile::open(at(L"list.dat"), outcome);
    ASSERT_EQ(outcome, OpenOutcome::opened);
    EXPECT_EQ(file.size(), 300000u);
    std::string got(400000, '\0');
    std::int64_t total = 0, n = 0;
    while ((n = file.read(got.data() + total, got.size() - total)) > 0) total += n;
    EXPECT_EQ(total, 300000);

    platform::ReadFile::open(at(L"folder"), outcome);
    EXPECT_EQ(outcome, OpenOutcome::otherError);

    platform::DirectoryFiles below(root_);
    EXPECT_TRUE(below.open(L"list.dat", outcome).isOpen());
    EXPECT_TRUE(below.open(L"/list.dat", outcome).isOpen());
    below.open(L"missing", outcome);
    EXPECT_EQ(outcome, OpenOutcome::fileNotFound);
    below.open(L"nowhere/missing", outcome);
    EXPECT_EQ(outcome, OpenOutcome::pathNotFound);
    // A drive name cannot lead out of the directory.
    below.open(L"C:\\windows\\win.ini", outcome);
    EXPECT_EQ(outcome, OpenOutcome::otherError);
    platform::DirectoryFiles none(L"");
    none.open(L"list.dat", outcome);
    EXPECT_EQ(outcome, OpenOutcome::otherError);

    EXPECT_EQ(platform::readWholeFile(at(L"list.dat"), 1000), std::nullopt);
    EXPECT_EQ(platform::readFileStart(at(L"list.dat"), 3), "qqq");
}

TEST_F(WinScratch, ProfileValuesAreReadTheSystemsWay) {
    write(L"internal.txt",
          "[Other]\r\nDOWNLOAD=wrong\r\n[DownloadPath]\r\n  download =  http://a.test/x  \r\n"
          "download=second\r\nnoequals\r\n");
    const std::wstring file = at(L"internal.txt");
    EXPECT_EQ(platform::readProfileString(file, L"DOWNLOADPATH", L"DOWNLOAD", L"none", 260),
              L"http://a.test/x");
    EXPECT_EQ(platform::readProfileString(file, L"DOWNLOADPATH", L"DOWNLOAD", L"none", 8),
              L"http://");
    EXPECT_EQ(platform::readProfileString(file, L"DOWNLOADPATH", L"MISSING", L"none", 260),
              L"none");
    EXPECT_EQ(platform::readProfileString(at(L"missing.txt"), L"A", L"B", L"none", 260), L"none");
    CreateDirectoryW(at(L"folder.txt").c_str(), nullptr);
    EXPECT_EQ(platform::readProfileString(at(L"folder.txt"), L"A", L"B", L"none", 260), L"none");
}

TEST(WinNamedMutex, ExistsWhileAHandleIsOpen) {
    const std::wstring name = L"QuarnTest-" + std::to_wstring(GetCurrentProcessId());
    EXPECT_EQ(platform::NamedMutex::open(name).error, platform::NamedMutex::OpenError::notFound);
    {
        auto first = platform::NamedMutex::create(name);
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->alreadyExisted);
        auto second = platform::NamedMutex::create(name);
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->alreadyExisted);
        EXPECT_TRUE(platform::NamedMutex::open(name).handle.has_value());
    }
    EXPECT_FALSE(platform::NamedMutex::open(name).handle.has_value());
}

TEST(WinProcess, SnapshotHoldsThisProgramByItsImageName) {
    auto& table = platform::systemProcessTable();
    const auto processes = table.snapshot();
    ASSERT_TRUE(processes);
    bool found = false;
    for (const auto& process : *processes) {
        if (process.id != table.currentProcessId()) continue;
        found = true;
        EXPECT_EQ(process.executableName, L"platform_test.exe");
        EXPECT_EQ(process.owner, table.currentUser());
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(platform::launcherExecutableName(), L"launcher.exe");
    // A process that is not what the snapshot said is left alone.
    platform::ProcessInfo other{table.currentProcessId(),
                                L"launcher.exe",
                                table.currentUser(),
                                {L"C:\\elsewhere\\launcher.exe", {}},
                                {}};
    EXPECT_FALSE(table.terminate(other));
    EXPECT_FALSE(table.askToEnd(other));
    EXPECT_FALSE(table.stillRunning(other));
}

// The image path names the file; Windows paths compare without regard to letter case.
TEST(WinProcess, OwnExecutableIsTheImageAndComparesAsWindowsPathsDo) {
    auto& table = platform::systemProcessTable();
    const auto own = table.ownExecutable();
    EXPECT_TRUE(own.path.ends_with(L"\\platform_test.exe"));
    std::wstring upper = own.path;
    for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
    EXPECT_TRUE(platform::sameExecutable({upper, {}}, own));
    EXPECT_FALSE(platform::sameExecutable({own.path + L"x", {}}, own));
    EXPECT_FALSE(platform::sameExecutable({L"", {}}, {L"", {}}));
    // This very process, as the snapshot shows it, runs it and still runs.
    const auto processes = table.snapshot();
    ASSERT_TRUE(processes);
    for (const auto& process : *processes) {
        if (process.id != table.currentProcessId()) continue;
        EXPECT_TRUE(platform::sameExecutable(process.executable, own));
        EXPECT_TRUE(table.stillRunning(process));
    }
}

TEST_F(WinScratch, ReportFileAppendsAndKeepsOtherWritersOut) {
    // The report path is narrow text: a name the code page holds.
    const std::wstring name = L"quarn-report-" + std::to_wstring(GetCurrentProcessId()) + L".RPT";
    const std::string path = platform::narrowFromWide(tempFolder() + name);
    ASSERT_FALSE(path.empty());
    platform::ReportFile first;
    ASSERT_TRUE(first.open(path.c_str(), true));
    EXPECT_TRUE(first.write("ab", 2));
    platform::ReportFile second;
    EXPECT_FALSE(second.open(path.c_str(), false));
    first.close();
    ASSERT_TRUE(second.open(path.c_str(), false));
    EXPECT_TRUE(second.write("cd", 2));
    second.close();
    EXPECT_EQ(platform::readWholeFile(tempFolder() + name), "abcd");
    DeleteFileW((tempFolder() + name).c_str());
}

TEST(WinSystemInfo, FiguresComeFromTheSystem) {
    platform::MemoryStatus memory;
    ASSERT_TRUE(platform::queryMemoryStatus(memory));
    EXPECT_GT(memory.totalPhysical, 0u);
    EXPECT_LE(memory.memoryLoad, 100u);
    platform::ProcessMemoryCounters counters;
    ASSERT_TRUE(platform::queryProcessMemory(counters));
    EXPECT_GT(counters.workingSet, 0u);
    // The version the system really is, not the 6.2 that the version query tells a
    // program without a list of supported versions on every later system: the same as
    // the kernel's shared page says (its major and minor version at fixed offsets).
    const auto version = platform::queryOsVersion();
    const auto* shared = reinterpret_cast<const volatile std::uint32_t*>(0x7FFE0000);
    EXPECT_EQ(version.major, shared[0x26C / 4]);
    EXPECT_EQ(version.minor, shared[0x270 / 4]);
    EXPECT_GE(version.major, 5u);
    const auto now = platform::localTimeNow();
    EXPECT_GE(now.year, 2024u);
    EXPECT_GE(now.month, 1u);
}

}  // namespace

namespace {

// Runs crash_probe.exe beside this test with `argument`; its standard output and exit code.
struct ProbeRun {
    std::string output;
    DWORD exitCode = 0;
};
ProbeRun runCrashProbe(const std::wstring& argument) {
    ProbeRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::wstring command =
        L"\"" + platform::executableDirectory() + L"\\crash_probe.exe\" " + argument;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (started) {
        char buffer[512];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            run.output.append(buffer, got);
        }
        WaitForSingleObject(process.hProcess, 30000);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}

// The unhandled-exception filter hands over the 32-bit CONTEXT record: the fault
// address is the instruction pointer, and the process ends with the exception's code.
TEST(WinCrashHandlers, AFaultReachesTheCallbackWithTheThirtyTwoBitRegisters) {
    const ProbeRun run = runCrashProbe(L"fault");
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << run.output;
    ASSERT_EQ(run.output.rfind("bits=32 ip=", 0), 0u) << run.output;
    const auto ip = run.output.substr(11, run.output.find(' ', 11) - 11);
    EXPECT_NE(run.output.find("address=" + ip + " "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ip=0 "), std::string::npos) << run.output;
}

TEST(WinCrashHandlers, AnUncaughtExceptionIsReportedAndEndsTheProcess) {
    const ProbeRun run = runCrashProbe(L"terminate");
    EXPECT_EQ(run.output.rfind("bits=32 ip=", 0), 0u) << run.output;
    EXPECT_EQ(run.exitCode, 3u) << run.output;
}

}  // namespace
