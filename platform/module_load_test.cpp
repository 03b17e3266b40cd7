#include <gtest/gtest.h>

#include "platform/module.h"

namespace {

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
