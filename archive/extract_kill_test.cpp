// A kill at any point of a step's extraction leaves every name of the installation
// holding its old content or its new, and repeating the step completes it: a child
// process extracts the step and is killed right after its first rename, its second,
// and so on until one run finishes.
#include <cstdlib>

#include "archive/destination.h"
#include "archive/tests/extract_fixture.h"
#include "archive/tests/kill_hook.h"

namespace extract_test {

namespace {

constexpr char kKillVariable[] = "QUARN_KILL_AFTER_RENAMES";
constexpr char kChildTest[] = "ExtractKilledChild.ExtractsTheStepInItsFolder";

// The child's side: run only by KilledExtractionTest, in the folder holding "step.zip"
// and "dest". The variable holds the kill's position and whether swaps are refused.
TEST(ExtractKilledChild, ExtractsTheStepInItsFolder) {
    const char* placed = std::getenv(kKillVariable);
    if (!placed) {
        GTEST_SKIP() << "run by KilledExtractionTest";
    }
    platform::Module library = platform::Module::load(L"AZMain.dll");
    ASSERT_TRUE(library.loaded());
    const auto init = library.function<ArchiveInitFunction>(kArchiveInitExport);
    const auto extract = library.function<ArchiveExtractFunction>(kArchiveExtractExport);
    ASSERT_TRUE(init && extract);
    ArchiveCallbacks callbacks = recordingCallbacks();
    init(&callbacks);
    const std::string setting = placed;
    ASSERT_TRUE(killAfterRenames(std::atoi(setting.c_str()), setting.back() == 'r'));
    ExtractParams params{sizeof(ExtractParams), nullptr, "step.zip", "dest", "*.*", 0, 0};
    EXPECT_EQ(extract(&params), 1);
}

// The installed version: files the step replaces, one it keeps, a folder the step
// turns into a file and a file it turns into a folder.
const std::vector<std::pair<std::string, std::string>> kOldFiles = {
    {"keep.dat", "kept"},
    {"a.dat", "old a"},
    {"data/b.dat", "old b"},
    {"data/c.dat", "old c"},
    {"data/d.dat", "old d"},
    {"becomes_file/inner.dat", "old inner"},
    {"becomes_file/deep/x.dat", "old x"},
    {"becomes_folder", "old file"},
};

constexpr char kStep[] = R"(
f('a.dat', b'new a')
f('data/b.dat', b'new b', deflate=True)
f('data/c.dat', b'new c')
f('data/d.dat', b'new d')
f('becomes_file', b'new file')
f('becomes_folder/in.dat', b'new in')
f('fresh/n.dat', b'new n')
f('n2.dat', b'new n2')
)";

const std::map<std::string, std::string> kNewFiles = {
    {"keep.dat", "kept"},
    {"a.dat", "new a"},
    {"data/b.dat", "new b"},
    {"data/c.dat", "new c"},
    {"data/d.dat", "new d"},
    {"becomes_file", "new file"},
    {"becomes_folder/in.dat", "new in"},
    {"fresh/n.dat", "new n"},
    {"n2.dat", "new n2"},
};

std::set<std::string> newTree() {
    std::set<std::string> names = {"data/", "becomes_folder/", "fresh/"};
    for (const auto& [name, content] : kNewFiles) names.insert(name);
    return names;
}

class KilledExtractionTest : public ExtractTest {
protected:
    void install() {
        fs::remove_all(destination_);
        fs::create_directory(destination_);
        for (const auto& [name, content] : kOldFiles) {
            fs::create_directories((destination_ / name).parent_path());
            writeFile(destination_ / name, content);
        }
    }

    // What a path holds: its old content or its new. Where folders do not swap with
    // files in one step, a swapped path may stand empty with its old content moved
    // aside, which the step puts back when it is repeated.
    void expectOldOrNew(bool swapsAtomic) {
        for (const auto& [name, content] : kOldFiles) {
            if (name == "keep.dat" || name.rfind("becomes_", 0) == 0) continue;
            const std::string found = readFile(destination_ / name);
            EXPECT_TRUE(found == content || found == kNewFiles.at(name)) << name << ": " << found;
        }
        EXPECT_EQ(readFile(destination_ / "keep.dat"), "kept");
        for (const std::string name : {"fresh/n.dat", "n2.dat"}) {
            EXPECT_TRUE(!fs::exists(destination_ / name) ||
                        readFile(destination_ / name) == kNewFiles.at(name))
                << name;
        }
        expectSwapped("becomes_file", swapsAtomic, [&](const fs::path& at) {
            if (fs::is_directory(at)) {
                return readFile(at / "inner.dat") == "old inner" &&
                       readFile(at / "deep/x.dat") == "old x";
            }
            return readFile(at) == "new file";
        });
        expectSwapped("becomes_folder", swapsAtomic, [&](const fs::path& at) {
            if (fs::is_directory(at)) {
                return !fs::exists(at / "in.dat") || readFile(at / "in.dat") == "new in";
            }
            return readFile(at) == "old file";
        });
    }

    template <typename Holds>
    void expectSwapped(const std::string& name, bool swapsAtomic, Holds holds) {
        const fs::path at = destination_ / name;
        if (fs::exists(at)) {
            EXPECT_TRUE(holds(at)) << name;
            return;
        }
        EXPECT_FALSE(swapsAtomic) << name << " stands empty";
        EXPECT_TRUE(holds(destination_ / unpack::replacedNameFor(name))) << name << " is lost";
    }
};

TEST_F(KilledExtractionTest, AKillAfterAnyRenameLeavesOldOrNewAndTheRepeatedStepCompletes) {
    const fs::path zip = pythonZip("step.zip", kStep);
    for (const bool refuseSwaps : {false, true}) {
        SCOPED_TRACE(refuseSwaps ? "swaps refused" : "swaps");
        int position = 1;
        for (; position < 100; ++position) {
            SCOPED_TRACE("killed after rename " + std::to_string(position));
            install();
            const ChildEnd end = runChildTest(kChildTest, sandbox_.root(), kKillVariable,
                                              std::to_string(position) + (refuseSwaps ? "r" : ""));
            ASSERT_NE(end, ChildEnd::failed);
            if (end == ChildEnd::finished) {
                break;
            }
            expectOldOrNew(foldersSwapInOneStep(refuseSwaps));
            EXPECT_EQ(extract(zip), 1);
            EXPECT_EQ(tree(destination_), newTree());
            for (const auto& [name, content] : kNewFiles) {
                EXPECT_EQ(readFile(destination_ / name), content) << name;
            }
        }
        EXPECT_GT(position, 8);  // every file was renamed into place, and killed after
        EXPECT_EQ(tree(destination_), newTree());
    }
}

}  // namespace

}  // namespace extract_test
