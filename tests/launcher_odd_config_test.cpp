// The real launcher binary with something other than a file where one of its
// configuration files belongs: a directory or a FIFO must neither crash it nor hold
// it, and must change nothing against a missing file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "tests/launcher_binary_fixture.h"
#include "tests/transfer/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The parameter is the file's place in the installation.
class LauncherOddConfig : public ::testing::TestWithParam<const char*>,
                          public LauncherBinaryFixture {
protected:
    LauncherOddConfig() {
        installRecordingUi();
        // One step, already installed: a run that reads its files ends complete.
        fs::create_directories(www_ / "Update/Files/pure");
        fixtures::writeFile(www_ / "Update/Files/pure/urlinfo_new.ini",
                            "[updateinfo]\nupdateindex=1\n"
                            "[1]\nversion=3\ntorrenturl=/t/3.torrent\nfileurl=/f/3.zip\n");
        nginx_ = std::make_unique<fixtures::Nginx>(www_.root());
    }

    // Every configuration file in its usual form.
    void layOutInstallation() {
        const std::string server = "http://127.0.0.1:" + std::to_string(nginx_->port());
        writeFile("launcher/update.cfg",
                  "<info code=\"TH\"><first value=\"" + server + "\"/></info>");
        writeFile("launcher/version.cfg", "<info><version value=\"3\"/></info>");
        writeFile("launcher/update.2nd", std::string("\x03\x00", 2));
        writeFile("launcher/clone/launcher.cfg",
                  "<filelist><file name=\"/quarn.exe\" check=\"AAAA\"/></filelist>");
        writeFile("data/internal.txt",
                  "[DOWNLOADPATH]\nURLINFO=" + server + "/Update/Files/pure\n");
    }

    // One run until the update road ends; the calls the launcher made to the UI, in order.
    Lines runToTheEnd() {
        const std::size_t before = uiLog().size();
        EXPECT_EQ(run({"quarn"},
                      {{"RECORDING_UI_WAIT_STATUS", "UPDATE_"}, {"RECORDING_UI_WAIT_MS", "20000"}}),
                  0);
        const Lines all = uiLog();
        Lines calls;
        for (std::size_t i = before; i < all.size(); ++i) {
            // Start-up lines of the main thread interleave with the logic thread's.
            const std::string& line = all[i];
            if (line == "getObj" || line == "run" || line.rfind("initialize ", 0) == 0 ||
                line.rfind("checkState 1 ", 0) == 0 || line.rfind("isReady", 0) == 0) {
                continue;
            }
            calls.push_back(line);
        }
        return calls;
    }

private:
    fixtures::Sandbox www_;
    std::unique_ptr<fixtures::Nginx> nginx_;
};

TEST_P(LauncherOddConfig, DirectoryOrFifoActsLikeNoFile) {
    layOutInstallation();
    const fs::path path = installation() / GetParam();
    fs::remove(path);
    const Lines missing = runToTheEnd();
    ASSERT_NE(std::find(missing.begin(), missing.end(), "setStatus UPDATE_COMPLETE."),
              missing.end());
    EXPECT_NE(std::find(missing.begin(), missing.end(), "waited for UPDATE_"), missing.end());

    fs::create_directory(path);
    EXPECT_EQ(runToTheEnd(), missing) << "a directory";
    fs::remove(path);

    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(runToTheEnd(), missing) << "a FIFO";
}

// Without any one of them the road still ends complete: update.cfg and internal.txt
// both name the server, update.2nd holds the version too, and the check value in
// launcher.cfg matches nothing, so quarn.exe is fetched (and refused) either way.
INSTANTIATE_TEST_SUITE_P(Places, LauncherOddConfig,
                         ::testing::Values("launcher/update.cfg", "launcher/version.cfg",
                                           "launcher/clone/launcher.cfg", "data/internal.txt"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
