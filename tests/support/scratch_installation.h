// A scratch installation directory, made the current directory for the length of one test,
// as the launcher runs with its installation as current directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/sandbox.h"

class ScratchInstallation : public ::testing::Test {
protected:
    ScratchInstallation();
    ~ScratchInstallation() override;

    // Writes `content` to `relative` below the installation, making directories.
    void write(const std::string& relative, const std::string& content);
    void remove(const std::string& relative);
    const std::filesystem::path& root() const { return sandbox_.root(); }

private:
    std::filesystem::path previous_;
    Sandbox sandbox_;
};
