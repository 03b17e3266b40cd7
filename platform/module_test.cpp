#include "platform/module.h"

#include <gtest/gtest.h>

namespace {

TEST(Module, MapsWindowsNamesToSharedObjects) {
    EXPECT_EQ(platform::Module::fileNameFor(L"UI.dll"), "libUI.so");
    EXPECT_EQ(platform::Module::fileNameFor(L"AZMain.DLL"), "libAZMain.so");
    EXPECT_EQ(platform::Module::fileNameFor(L"libz.so.1"), "libz.so.1");
    EXPECT_EQ(platform::Module::fileNameFor(L".dll"), ".dll");
}

TEST(Module, LoadsFromTheExecutableDirectoryAndFindsExports) {
    // The test library is built next to this test binary, outside any search path.
    const auto module = platform::Module::load(L"platform_test_module.dll");
    ASSERT_TRUE(module.loaded());
    const auto answer = module.function<int (*)()>("platformTestAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(module.symbol("noSuchExport"), nullptr);
}

TEST(Module, MissingLibraryGivesAnEmptyModule) {
    const auto module = platform::Module::load(L"NoSuchLibrary.dll");
    EXPECT_FALSE(module.loaded());
    EXPECT_EQ(module.symbol("getObj"), nullptr);
    // A name with a directory is refused rather than loaded from wherever it points.
    EXPECT_FALSE(platform::Module::load(L"../bin/platform_test_module.dll").loaded());
}

}  // namespace
