#include "launcher/logic/archive_library.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "launcher/ui_bridge/interface_handler.h"
#include "tests/support/ui_recorder.h"

namespace logic {

namespace {

TEST(ArchiveLibrary, RegistersTheCallbackRecordAndAnswersFixedValues) {
    ArchiveLibrary library(L"scripted_archive.dll");
    ASSERT_TRUE(library.loaded());
    const auto registered = platform::Module::load(L"scripted_archive.dll")
                                .function<ArchiveCallbacks* (*)()>("scriptedRegistered")();
    ASSERT_EQ(registered, &library.callbacks());
    EXPECT_EQ(registered->size, sizeof(ArchiveCallbacks));

    std::int32_t answer = 7;
    registered->callback3(0, 0, 0, 0, 0, &answer);
    EXPECT_EQ(answer, 1);
    registered->callback6(0, 0, &answer);
    EXPECT_EQ(answer, 0);
}

TEST(ArchiveLibrary, ExtractionProgressFillsTheSecondHalfOfTheStepAndItsLinesAreLogged) {
    ArchiveLibrary library(L"scripted_archive.dll");
    const auto extract = library.extractFunction();
    ASSERT_NE(extract, nullptr);

    RecordingHandler ui;
    ExtractProgressContext context{&ui, 2, 4};
    ExtractParams params{sizeof(ExtractParams), &context, "a.zip", ".", "*.*", 0, 0};
    EXPECT_EQ(extract(&params), 1);
    EXPECT_EQ(ui.log().lines({UiCall::itemProgress, UiCall::totalProgress}),
              (std::vector<std::string>{
                  "item 0/100000", "total 150/400",     // step start: 100k - 50
                  "item 1999/100000", "total 150/400",  // integer division
                  "item 2000/100000", "total 151/400", "item 100000/100000",
                  "total 200/400",  // step done: 100k
              }));
    EXPECT_EQ(ui.log().logLines(), std::vector<std::string>{"scripted line \xC3\xBC"});
}

// Our additions are used only with a library that announces them.
TEST(ArchiveLibrary, LogLinesAndTheResultCountOnlyForALibraryThatAnnouncesThem) {
    struct Case {
        const wchar_t* library;
        std::uint32_t features;
        bool partialCountsAsExtracted;
    };
    for (const Case& c :
         {Case{L"scripted_archive.dll", kArchiveLogLines | kArchiveExtractResult, false},
          Case{L"scripted_plain_archive.dll", 0, true}}) {
        SCOPED_TRACE(std::string(c.library, c.library + std::wcslen(c.library)));
        const ArchiveLibrary library(c.library);
        ASSERT_TRUE(library.loaded());
        EXPECT_EQ(library.features(), c.features);

        RecordingHandler ui;
        ExtractProgressContext context{&ui, 1, 1};
        ExtractParams whole{sizeof(ExtractParams), &context, "a.zip", ".", "*.*", 0, 0};
        EXPECT_TRUE(library.extract(whole));
        ExtractParams partial{sizeof(ExtractParams), &context, "partial.zip", ".", "*.*", 0, 0};
        EXPECT_EQ(library.extract(partial), c.partialCountsAsExtracted);
        // The plain library's callback 10 carries numbers, which are never read as text.
        EXPECT_EQ(ui.log().logLines().empty(), c.features == 0);
        EXPECT_EQ(ui.log().lines({UiCall::itemProgress}).back(), "item 100000/100000");
    }
}

TEST(ArchiveLibrary, MissingLibraryIsEmptyAndCancelIsHarmless) {
    ArchiveLibrary library(L"NoSuchArchiveLibrary.dll");
    EXPECT_FALSE(library.loaded());
    EXPECT_EQ(library.extractFunction(), nullptr);
    EXPECT_EQ(library.features(), 0U);
    library.cancel();
}

}  // namespace

}  // namespace logic

#include "launcher/common/disk_space_text.h"

namespace logic {

namespace {

// Archive libraries build without the launcher's code, so the contract spells the full-disk
// line again; both must read the same in the one log.
TEST(ArchiveLibrary, FullDiskLineOfTheContractIsTheLaunchersOwn) {
    EXPECT_EQ(notEnoughDiskSpaceLine("/games/게임/launcher/update", 10, 20),
              common::notEnoughDiskSpace(L"/games/\uAC8C\uC784/launcher/update", 10, 20));
    EXPECT_EQ(notEnoughDiskSpaceLine("/x"), common::notEnoughDiskSpace(L"/x"));
}

}  // namespace

}  // namespace logic
