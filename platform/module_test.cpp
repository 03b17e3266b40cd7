#include "platform/module.h"

#include <gtest/gtest.h>

namespace {

TEST(Module, MapsWindowsNamesToSharedObjects) {
    EXPECT_EQ(platform::Module::fileNameFor(L"UI.dll"), "libUI.so");
    EXPECT_EQ(platform::Module::fileNameFor(L"AZMain.DLL"), "libAZMain.so");
    EXPECT_EQ(platform::Module::fileNameFor(L"libz.so.1"), "libz.so.1");
    EXPECT_EQ(platform::Module::fileNameFor(L".dll"), ".dll");
}

}  // namespace
