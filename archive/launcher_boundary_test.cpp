// The launcher's own side of the archive library (launcher/logic/archive_library.h)
// with the library this folder builds: loaded by its module name, given the
// launcher's callback record, and asked to extract a step archive made by zip.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/logic/archive_library.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "tests/support/sandbox.h"
#include "tests/support/ui_recorder.h"
#include "tests/support/wide_path.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LauncherArchiveBoundary, TheBuiltLibraryExtractsAStepMadeByZipAndReportsToTheUi) {
    logic::ArchiveLibrary library(L"AZMain.dll");
    ASSERT_TRUE(library.loaded()) << platform::Module::lastLoadError();
    const ArchiveExtractFunction extract = library.extractFunction();
    ASSERT_NE(extract, nullptr);

    // Made by the build beside the test programs (make_boundary_step.sh).
    const std::string archive =
        platform::narrowFromWide(platform::executableDirectory() + L"/boundary_step.zip");
    Sandbox installation("archive-boundary");
    const std::string destination = platform::narrowFromWide(widePath(installation.root()));
    RecordingHandler ui;
    logic::ExtractProgressContext context{&ui, 2, 3};
    ExtractParams params{
        sizeof(ExtractParams), &context, archive.c_str(), destination.c_str(), "*.*", 0, 0};
    EXPECT_EQ(extract(&params), 0);  // the device name is refused, the rest extracted

    EXPECT_EQ(readFile(installation / "data/game.dat"), std::string(3000000, 'g'));
    EXPECT_EQ(readFile(installation / "Bin/x86/QuarnMain.exe"), "client\n");
    EXPECT_EQ(readFile(installation / u8"donn\u00e9es/\ud30c\uc77c.txt"), "utf-8\n");
    EXPECT_FALSE(fs::exists(installation / "data/aux.txt"));
    EXPECT_EQ(ui.log().logLines(),
              std::vector<std::string>{
                  "refused archive entry : data/aux.txt : its name is a Windows device"});

    // The item bar runs to the full scale; the total bar fills the step's second half.
    const std::vector<UiCall> calls = ui.log().calls();
    std::vector<std::int64_t> items;
    std::vector<std::int64_t> totals;
    for (const UiCall& call : calls) {
        if (call.kind == UiCall::itemProgress) {
            EXPECT_EQ(call.total, 100000);
            items.push_back(call.done);
        } else if (call.kind == UiCall::totalProgress) {
            EXPECT_EQ(call.total, 300);
            totals.push_back(call.done);
        }
    }
    ASSERT_GE(items.size(), 3u);  // several rises with the 3 MB file
    EXPECT_EQ(items.front(), 0);
    EXPECT_EQ(items.back(), 100000);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
    EXPECT_EQ(totals.front(), 150);
    EXPECT_EQ(totals.back(), 200);
}

}  // namespace
