#include "launcher/logic/update_step_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "launcher/config/release_statement.h"
#include "launcher/logic/archive_library.h"
#include "launcher/logic/check_value.h"
#include "launcher/logic/update_step_outside.h"
#include "tests/support/sandbox.h"
#include "tests/support/ui_recorder.h"
#include "tests/support/wide_path.h"

namespace logic {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The archive digest the check values below are made for.
constexpr char kDigest[] = "0123456789ABCDEF0123456789ABCDEF01234567";
constexpr char kOtherDigest[] = "89ABCDEF0123456789ABCDEF0123456789ABCDEF";
const std::string kSha256(64, 'a');

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A check value for kDigest as a publisher with openssl and the public key ships it.
std::string checkValue() {
    static const std::string value = [] {
        const fs::path keys = TEST_KEY_DIR;
        const std::string command = "printf %s " + std::string(kDigest) +
                                    " | openssl pkeyutl -encrypt -pubin -inkey '" +
                                    (keys / "check_pub.pem").string() +
                                    "' -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1"
                                    " -pkeyopt rsa_mgf1_md:sha1 | openssl base64 -A";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[1024];
        for (std::size_t got; pipe && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, got);
        if (!pipe || pclose(pipe) != 0) throw std::runtime_error("openssl failed");
        return out;
    }();
    return value;
}

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
    return hex;
}

// Step N: N.torrent brings N.zip, checked against kDigest.
config::UpdateEntry step(int version) {
    const std::wstring name = std::to_wstring(version);
    return {version, L"t/" + name + L".torrent", L"f/" + name + L".zip", L"",
            common::toWide(checkValue())};
}

transfer::TorrentProgress progress(std::int64_t done, std::int64_t wanted, bool complete = false) {
    transfer::TorrentProgress progress;
    progress.done = done;
    progress.wanted = wanted;
    progress.complete = complete;
    return progress;
}
transfer::TorrentProgress half() {
    return progress(50, 100);
}
transfer::TorrentProgress whole() {
    return progress(100, 100, true);
}
transfer::TorrentProgress failed(std::int64_t done, std::int64_t wanted,
                                 const std::string& reason) {
    transfer::TorrentProgress state = progress(done, wanted);
    state.failed = true;
    state.reason = reason;
    return state;
}
// Half done; the web seeds sent one piece that failed its check `failures` times.
transfer::TorrentProgress damaged(int failures) {
    transfer::TorrentProgress state = half();
    state.worstPieceFailures = failures;
    return state;
}
// Half done, with `fetched` payload bytes received so far.
transfer::TorrentProgress fetched(std::int64_t bytes) {
    transfer::TorrentProgress state = half();
    state.fetched = bytes;
    return state;
}
// Still checking what stands on disk.
transfer::TorrentProgress checking() {
    transfer::TorrentProgress state;
    state.checking = true;
    return state;
}
// Checked: `there` of the 100 wanted bytes stand on disk already.
transfer::TorrentProgress checked(std::int64_t there) {
    transfer::TorrentProgress state = progress(there, 100);
    state.wantedDone = there;
    return state;
}
// A write failed at `done` of 100 bytes; the torrent asks for nothing more.
transfer::TorrentProgress writesStopped(std::int64_t done) {
    transfer::TorrentProgress state = checked(done);
    state.writesStopped = true;
    return state;
}

// What the outside does in one case.
struct Script {
    std::set<int> missingTorrents;    // versions whose .torrent cannot be fetched
    std::uint64_t torrentSize = 100;  // what each .torrent holds
    // The names of the files each .torrent holds, below the download folder (empty:
    // the step's archive alone).
    std::vector<std::string> torrentNames;
    std::vector<transfer::TorrentProgress> polls{half(), half(),
                                                 whole()};  // each torrent's; the last repeats
    int stopAtPoll = 0;            // running() is false from this poll on (0: never)
    bool torrentVanishes = false;  // the handle throws at its first poll
    ArchiveHash hash{true, kDigest, {true, 100, kDigest, kSha256}};
    bool extracts = true;
    bool stopsDuringExtract = false;
    bool extractRewritesRecord = false;  // the archive held its own launcher/version.cfg
    bool recordFails = false;
    // The free space of the download folder at each question (empty: not known); the
    // last answer repeats.
    std::vector<std::optional<std::uint64_t>> freeSpace{std::uint64_t{1} << 40};
    std::vector<std::string> seeds{"http://seed.test:8080/f/2.zip"};  // the torrent's web seeds
    int secondsPerPoll = 0;       // how far the step's clock moves with each poll
    bool tellsDrops = false;      // the outside reports what it is asked about dropped files
    bool dropsRefused = false;    // the release's list of dropped files cannot be had
    bool extractReports = false;  // the extraction reports half, then the full scale twice
    bool paused = false;          // the player holds the transfers throughout
    std::uint64_t shared = 0;     // bytes earlier steps' archives hold while shared
};

class FakeTorrent;

// The outside of the step as the script has it; `events` says what the step asked.
class FakeOutside final : public UpdateStepOutside {
public:
    FakeOutside(const Script& script, int recorded)
        : sharing(script.shared), script_(script), recorded_(recorded) {}

    bool running() override { return running_; }
    bool paused() override { return script_.paused; }
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::time_point{} +
               std::chrono::seconds(polls_ * script_.secondsPerPoll);
    }
    const Script& script() const { return script_; }
    const config::release::Statement* statement() override {
        return statement_ ? &*statement_ : nullptr;
    }
    std::optional<int> recordedVersion() override {
        return recorded_ ? std::optional<int>(recorded_) : std::nullopt;
    }
    int legacyVersion() override { return 0; }
    bool recordVersion(int version, platform::WriteFailure& failure) override {
        events.push_back("record " + std::to_string(version));
        if (script_.recordFails) {
            failure.reason = "read-only";
            return false;
        }
        recorded_ = version;
        return true;
    }
    bool fetchDroppedFiles() override {
        if (script_.tellsDrops) events.push_back("fetch drops");
        return !script_.dropsRefused;
    }
    void removeDroppedFiles(int version) override {
        if (script_.tellsDrops) events.push_back("remove drops of " + std::to_string(version));
    }
    bool fetchTorrent(const std::wstring& torrentUrl, const std::wstring&) override {
        events.push_back("fetch " + common::toNarrow(torrentUrl));
        return script_.missingTorrents.count(std::stoi(torrentUrl.substr(2))) == 0;
    }
    std::optional<transfer::TorrentContents> readTorrent(const std::wstring& torrentPath,
                                                         const std::wstring&) override {
        std::string archive = common::toNarrow(torrentPath);
        archive.replace(archive.rfind(".torrent"), 8, ".zip");
        if (script_.torrentNames.empty())
            return transfer::TorrentContents{script_.torrentSize, {archive}};
        transfer::TorrentContents contents{script_.torrentSize, {}};
        for (const std::string& name : script_.torrentNames) {
            contents.paths.push_back(archive.substr(0, archive.rfind('/') + 1) + name);
        }
        return contents;
    }
    std::uint64_t sharedBytes() override { return sharing; }
    void stopSharing() override {
        events.push_back("stop sharing");
        sharing = 0;
    }
    std::optional<std::uint64_t> freeDiskSpace(const std::wstring& directory) override {
        if (directory != common::absolutePath(L"launcher/update")) return std::nullopt;
        const std::size_t at = std::min(freeQuestions_++, script_.freeSpace.size() - 1);
        return script_.freeSpace[at];
    }
    std::unique_ptr<transfer::StepTorrent> addTorrent(const std::wstring&, const std::wstring&,
                                                      const config::UpdateEntry&) override;
    void hashAhead(const std::wstring& archivePath, bool, std::int64_t finalBytes) override {
        aheads.emplace_back(pathFromWide(archivePath).filename().string(), finalBytes);
    }
    ArchiveHash pauseAndHash(const std::wstring&, bool withSha256) override {
        events.push_back(withSha256 ? "hash with SHA-256" : "hash");
        return script_.hash;
    }
    std::optional<std::string> extractorMissing() override { return std::nullopt; }
    bool extract(const std::wstring& archivePath, const std::wstring&,
                 ExtractProgressContext& context) override {
        events.push_back("extract " + pathFromWide(archivePath).filename().string() + " " +
                         std::to_string(context.step) + "/" + std::to_string(context.stepCount));
        if (script_.stopsDuringExtract) running_ = false;
        if (script_.extractRewritesRecord) recorded_ = 99;
        if (script_.extractReports) {
            for (const ArchiveArg p :
                 {ArchiveArg{50000}, kExtractProgressScale, kExtractProgressScale})
                reportExtractProgress(context, p);
            events.push_back("extract returns");
        }
        return script_.extracts;
    }
    void showActivity(const ui_bridge::Activity& activity) override {
        events.push_back(activity.kind == ui_bridge::Activity::Kind::writing ? "activity writing"
                                                                             : "activity other");
    }

    std::vector<std::string> events;
    std::vector<std::string> shared;  // the archives handed to the engine to share
    int dropped = 0;                  // torrents taken out of the engine
    std::uint64_t sharing = 0;
    std::optional<config::release::Statement> statement_;
    // Each wait of the step on its torrent: the bound it gave, and the poll it followed.
    std::vector<std::pair<std::chrono::milliseconds, int>> waits;
    // What the step let be hashed during the download: the archive and its final bytes.
    std::vector<std::pair<std::string, std::int64_t>> aheads;

private:
    friend class FakeTorrent;
    transfer::TorrentProgress poll() {
        if (script_.torrentVanishes) throw std::runtime_error("invalid torrent handle used");
        ++polls_;
        if (polls_ == script_.stopAtPoll) running_ = false;
        const std::size_t at = std::min<std::size_t>(polls_ - 1, script_.polls.size() - 1);
        return script_.polls[at];
    }

    const Script& script_;
    int recorded_;
    bool running_ = true;
    int polls_ = 0;
    std::size_t freeQuestions_ = 0;
};

class FakeTorrent final : public transfer::StepTorrent {
public:
    explicit FakeTorrent(FakeOutside& outside) : outside_(outside) {}
    void start() override { outside_.events.push_back("start"); }
    void checkThenHold() override { outside_.events.push_back("check"); }
    void resume() override { outside_.events.push_back("resume"); }
    void replaceWebSeeds(const std::string&) override {}
    std::vector<std::string> webSeeds() override { return outside_.script().seeds; }
    void halt() override { outside_.events.push_back("halt"); }
    // The fake engine ends the share at once.
    void share(const std::wstring& archivePath) override {
        outside_.shared.push_back(pathFromWide(archivePath).filename().string());
        common::removeQuietly(archivePath);
    }
    void drop() override { ++outside_.dropped; }
    transfer::TorrentProgress progress() override { return outside_.poll(); }
    // The engine tells of a change at once: the step polls again without a pause.
    bool awaitChange(std::chrono::milliseconds most) override {
        outside_.waits.emplace_back(most, outside_.polls_);
        return true;
    }

private:
    FakeOutside& outside_;
};

std::unique_ptr<transfer::StepTorrent> FakeOutside::addTorrent(const std::wstring& torrentPath,
                                                               const std::wstring&,
                                                               const config::UpdateEntry&) {
    events.push_back("add " + pathFromWide(torrentPath).filename().string());
    polls_ = 0;
    return std::make_unique<FakeTorrent>(*this);
}

// A statement naming step 2 as its archive is: 100 bytes of SHA-256 kSha256.
config::release::Statement statementOfStep2(std::uint64_t size = 100) {
    config::release::Statement statement;
    statement.steps.push_back({2, "f/2.zip", {size, kSha256}});
    return statement;
}

struct Case {
    const char* name;
    std::vector<int> versions;  // the update list; its last is the latest version
    int recorded;               // the version launcher/version.cfg records
    Script script;
    bool succeeds;
    std::vector<std::string> ui;      // status, progress text and total progress, in order
    std::vector<std::string> events;  // what the step asked of the outside, in order
    const char* logged = "";          // a line the log must hold
    bool archiveKept = false;         // launcher/update/2.zip is still there afterwards
    std::optional<config::release::Statement> statement = std::nullopt;
    const wchar_t* checkValue = nullptr;  // the steps' check value; null: a good one for kDigest
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::string> plus(std::vector<std::string> first,
                              const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The default script with one change.
Script with(void (*change)(Script&)) {
    Script script;
    change(script);
    return script;
}

std::vector<Case> cases() {
    const std::vector<std::string> step2{"fetch t/2.torrent", "add 2.torrent", "start", "hash"};
    const auto applied2 = plus(step2, {"extract 2.zip 1/1", "record 2"});
    const std::vector<std::string> downloaded{"status DOWNLOADING.", "total 25/100", "total 50/100",
                                              "status ARRANGEMENT."};
    const std::vector<std::string> added{"fetch t/2.torrent", "add 2.torrent", "start"};
    auto code = [&](const char* name, const char* word, Script script, const char* logged,
                    const wchar_t* checkValue = nullptr) {
        return Case{name,      {2},
                    1,         std::move(script),
                    false,     plus(downloaded, {std::string("status UPDATE_ERROR.") + word}),
                    step2,     logged,
                    false,     std::nullopt,
                    checkValue};
    };

    return {
        {"AppliesAStepAndRecordsIt",
         {2},
         1,
         {},
         true,
         plus(downloaded,
              {"status EXTRACTING", "text 1 / 1", "total 1/1", "status UPDATE_COMPLETE."}),
         applied2,
         "file hash : "},
        // Every entry out and ExtractEx not yet returned: the library is flushing.
        {"SaysWhenTheExtractionHasEverythingOutAndIsWriting",
         {2},
         1,
         with([](Script& s) { s.extractReports = true; }),
         true,
         plus(downloaded, {"status EXTRACTING", "total 75/100", "total 100/100", "total 100/100",
                           "text 1 / 1", "total 1/1", "status UPDATE_COMPLETE."}),
         plus(step2, {"extract 2.zip 1/1", "activity writing", "extract returns", "record 2"})},
        {"RemovesWhatAStepDropsOnlyOnceItIsRecorded",
         {2},
         1,
         with([](Script& s) { s.tellsDrops = true; }),
         true,
         plus(downloaded,
              {"status EXTRACTING", "text 1 / 1", "total 1/1", "status UPDATE_COMPLETE."}),
         plus(plus({"fetch drops"}, applied2), {"remove drops of 2"})},
        {"NoDropsRemovedWhenTheStepCannotBeRecorded",
         {2},
         1,
         with([](Script& s) { s.tellsDrops = s.recordFails = true; }),
         false,
         plus(downloaded, {"status EXTRACTING", "status UPDATE_ERROR."}),
         plus({"fetch drops"}, applied2),
         "could not be recorded",
         true},
        {"AListOfDropsThatCannotBeHadAppliesNoStep",
         {2},
         1,
         with([](Script& s) { s.tellsDrops = s.dropsRefused = true; }),
         false,
         {"status UPDATE_ERROR."},
         {"fetch drops"},
         "",
         true},
        {"NoListOfDropsFetchedWhenNoStepApplies",
         {2, 3},
         3,
         with([](Script& s) { s.tellsDrops = s.dropsRefused = true; }),
         true,
         {"total 1/1", "status UPDATE_COMPLETE."},
         {},
         "",
         false},
        {"CountsOnlyTheStepsAboveTheInstalledVersion",
         {2, 3, 4, 5},
         3,
         {},
         true,
         {"status DOWNLOADING.", "total 25/200", "total 50/200", "status ARRANGEMENT.",
          "status EXTRACTING", "status DOWNLOADING.", "total 125/200", "total 150/200",
          "status ARRANGEMENT.", "status EXTRACTING", "text 2 / 2", "total 1/1",
          "status UPDATE_COMPLETE."},
         {"fetch t/4.torrent", "add 4.torrent", "start", "hash", "extract 4.zip 1/2", "record 4",
          "fetch t/5.torrent", "add 5.torrent", "start", "hash", "extract 5.zip 2/2", "record 5"},
         "",
         false},
        // The archive of an installed step that a launcher killed while sharing it left
        // behind goes.
        {"NothingToApplyWhenEveryStepIsInstalled",
         {2, 3},
         3,
         {},
         true,
         {"total 1/1", "status UPDATE_COMPLETE."},
         {},
         "",
         false},
        {"MissingTorrentEndsTheRunAtItsStep",
         {2, 3},
         1,
         with([](Script& s) { s.missingTorrents = {2}; }),
         false,
         {"text 1 / 2", "status UPDATE_ERROR."},
         {"fetch t/2.torrent"},
         "installed version 1 has not reached the latest version 3",
         true},
        {"MissingTorrentKeepsTheStepsBeforeIt",
         {2, 3},
         1,
         with([](Script& s) { s.missingTorrents = {3}; }),
         false,
         {"status DOWNLOADING.", "total 25/200", "total 50/200", "status ARRANGEMENT.",
          "status EXTRACTING", "text 2 / 2", "status UPDATE_ERROR."},
         plus(step2, {"extract 2.zip 1/2", "record 2", "fetch t/3.torrent"}),
         "installed version 2 has not reached the latest version 3"},
        code("CheckValueNotBase64", "code : 1", {}, "check value is not valid Base64", L"!!!!"),
        code("CheckValueNotDecryptable", "code : 2", {},
             "check value cannot be decrypted with the check key", L"AAAA"),
        code("ArchiveNotHashable", "code : 3", with([](Script& s) { s.hash.read = false; }),
             "archive cannot be read for its hash"),
        code("ArchiveHashMismatch", "code : 4", with([](Script& s) { s.hash.hex = kOtherDigest; }),
             "archive hash differs from the check value"),
        {"StoppedWhileDownloading",
         {2},
         1,
         with([](Script& s) {
             s.polls = {half()};
             s.stopAtPoll = 3;
         }),
         false,
         {"status DOWNLOADING.", "total 25/100", "total 25/100"},
         added,
         "",
         true},
        {"ExtractionCutShortKeepsTheRecordAndTheArchive",
         {2},
         1,
         with([](Script& s) {
             s.stopsDuringExtract = true;
             s.extractRewritesRecord = true;
         }),
         false,
         plus(downloaded, {"status EXTRACTING"}),
         plus(step2, {"extract 2.zip 1/1", "record 1"}),
         "the step changed launcher/version.cfg; version 1 is recorded again",
         true},
        {"PartialExtractionFailsAndKeepsTheArchive",
         {2},
         1,
         with([](Script& s) { s.extracts = false; }),
         false,
         plus(downloaded, {"status EXTRACTING", "status UPDATE_ERROR."}),
         plus(step2, {"extract 2.zip 1/1"}),
         "extraction did not extract every entry of ",
         true},
        {"VersionThatCannotBeRecordedFailsTheStep",
         {2},
         1,
         with([](Script& s) { s.recordFails = true; }),
         false,
         plus(downloaded, {"status EXTRACTING", "status UPDATE_ERROR."}),
         applied2,
         "version 2 could not be recorded in launcher/version.cfg : read-only",
         true},
        {"TorrentWantingNoBytesCountsAsDownloaded",
         {2},
         1,
         with([](Script& s) {
             s.polls = {progress(0, 0), progress(0, 0), progress(0, 0, true)};
         }),
         true,
         {"status DOWNLOADING.", "total 50/100", "total 50/100", "status ARRANGEMENT.",
          "status EXTRACTING", "text 1 / 1", "total 1/1", "status UPDATE_COMPLETE."},
         applied2},
        {"TorrentStoppedByTheLibraryFailsTheStep",
         {2},
         1,
         with([](Script& s) {
             s.polls = {half(), failed(60, 100, "gone")};
         }),
         false,
         {"status DOWNLOADING.", "total 30/100", "status UPDATE_ERROR."},
         added,
         "gone",
         true},
        // Bounds of the download, whatever the sources do; each ends the step and stops
        // the torrent. The fake's clock moves secondsPerPoll with each poll.
        {"PieceFailingFromTheWebSeedAgainAndAgainEndsTheStep",
         {2},
         1,
         with([](Script& s) {
             s.polls = {damaged(1), damaged(2), damaged(3), whole()};
         }),
         false,
         {"status DOWNLOADING.", "total 25/100", "total 25/100", "status UPDATE_ERROR."},
         plus(added, {"halt"}),
         "damaged data from the update server seed.test:8080 : one piece failed its check 3 "
         "times",
         true},
        {"FetchingFarMoreThanTheStepEndsIt",
         {2},
         1,
         with([](Script& s) {
             s.polls = {fetched(100), fetched((std::int64_t{64} << 20) + 200),
                        fetched((std::int64_t{64} << 20) + 201), whole()};
         }),
         false,
         {"status DOWNLOADING.", "total 25/100", "total 25/100", "status UPDATE_ERROR."},
         plus(added, {"halt"}),
         "damaged data from the update server seed.test:8080 : 67109065 bytes fetched for 100 "
         "wanted",
         true},
        {"WebSeedSendingNothingForTheBoundEndsTheStep",
         {2},
         1,
         with([](Script& s) {
             s.polls = {half()};
             s.secondsPerPoll = 30;
         }),
         false,
         {"status DOWNLOADING.", "total 25/100", "total 25/100", "status UPDATE_ERROR."},
         plus(added, {"halt"}),
         "cannot reach the update server seed.test:8080 : no data for 60 s",
         true},
        {"UnreachableWebSeedIsNamedWithItsError",
         {2},
         1,
         with([](Script& s) {
             transfer::TorrentProgress refused = half();
             refused.webSeedError = "http://seed.test:8080/f/2.zip : Connection refused";
             s.polls = {refused};
             s.seeds.push_back("http://seed.test:8080/f/other.zip");
             s.secondsPerPoll = 30;
         }),
         false,
         {"status DOWNLOADING.", "total 25/100", "total 25/100", "status UPDATE_ERROR."},
         plus(added, {"halt"}),
         "cannot reach the update server seed.test:8080 : http://seed.test:8080/f/2.zip : "
         "Connection refused",
         true},
        {"TorrentWithoutWebSeedsStallingEndsTheStep",
         {2},
         1,
         with([](Script& s) {
             s.polls = {half()};
             s.seeds.clear();
             s.secondsPerPoll = 30;
         }),
         false,
         {"status DOWNLOADING.", "total 25/100", "total 25/100", "status UPDATE_ERROR."},
         plus(added, {"halt"}),
         "the step's download stalled : no data for 60 s from any source",
         true},
        {"SlowButSteadyDataKeepsTheStepGoing",
         {2},
         1,
         with([](Script& s) {
             s.polls = {fetched(1), fetched(2), fetched(3), fetched(4), whole()};
             s.secondsPerPoll = 50;
         }),
         true,
         plus({"status DOWNLOADING.", "total 25/100", "total 25/100", "total 25/100"},
              {"total 50/100", "status ARRANGEMENT.", "status EXTRACTING", "text 1 / 1",
               "total 1/1", "status UPDATE_COMPLETE."}),
         applied2},
        {"APauseThePlayerHoldsIsNoStall",
         {2},
         1,
         with([](Script& s) {
             s.polls = {half(), half(), half(), whole()};
             s.secondsPerPoll = 30;
             s.paused = true;
         }),
         true,
         {"status DOWNLOADING.", "total 25/100", "total 25/100", "total 50/100",
          "status ARRANGEMENT.", "status EXTRACTING", "text 1 / 1", "total 1/1",
          "status UPDATE_COMPLETE."},
         applied2},
        {"TorrentGoneFromTheSessionFailsTheStep",
         {2},
         1,
         with([](Script& s) { s.torrentVanishes = true; }),
         false,
         {"status DOWNLOADING.", "status UPDATE_ERROR."},
         added,
         "torrent lost from the session : invalid torrent handle used",
         true},
        {"StepTheStatementDoesNotNameIsRefused",
         {3},
         1,
         {},
         false,
         {"status UPDATE_ERROR."},
         {},
         "update step refused : the release statement names no archive f/3.zip",
         true,
         statementOfStep2()},
        {"TorrentLargerThanStatedIsRefused",
         {2},
         1,
         with([](Script& s) { s.torrentSize = 200; }),
         false,
         {"status DOWNLOADING.", "status UPDATE_ERROR."},
         {"fetch t/2.torrent"},
         "update step refused : its torrent holds 200 bytes, the release statement states 100",
         true,
         statementOfStep2()},
        // Of the stated size, but the one file it writes is not the archive: the bytes
        // would land under another name (or beside a file of the same name).
        {"OneFileTorrentNamingAnotherFileIsRefused",
         {2},
         1,
         with([](Script& s) { s.torrentNames = {"other.zip"}; }),
         false,
         {"status DOWNLOADING.", "status UPDATE_ERROR."},
         {"fetch t/2.torrent"},
         "update step refused : its torrent holds other files than the archive",
         true,
         statementOfStep2()},
        {"OneFileTorrentNamingTheArchiveInAFolderIsRefused",
         {2},
         1,
         with([](Script& s) { s.torrentNames = {"sub/2.zip"}; }),
         false,
         {"status DOWNLOADING.", "status UPDATE_ERROR."},
         {"fetch t/2.torrent"},
         "update step refused : its torrent holds other files than the archive",
         true,
         statementOfStep2()},
        {"ArchiveUnlikeTheStatementIsRefused",
         {2},
         1,
         with([](Script& s) { s.hash.digests.sha256Hex = std::string(64, 'b'); }),
         false,
         plus(downloaded, {"status UPDATE_ERROR."}),
         {"fetch t/2.torrent", "add 2.torrent", "start", "hash with SHA-256"},
         "archive refused before extracting : SHA-256 bbbb",
         false,
         statementOfStep2()},
        {"RoomForTheWholeTorrentStartsIt",
         {2},
         1,
         with([](Script& s) { s.freeSpace = {100}; }),
         true,
         plus(downloaded,
              {"status EXTRACTING", "text 1 / 1", "total 1/1", "status UPDATE_COMPLETE."}),
         applied2},
        {"FreeSpaceNotKnownStartsTheTorrent",
         {2},
         1,
         with([](Script& s) { s.freeSpace = {std::nullopt}; }),
         true,
         plus(downloaded,
              {"status EXTRACTING", "text 1 / 1", "total 1/1", "status UPDATE_COMPLETE."}),
         applied2},
        {"NoRoomAndNothingOnDiskEndsTheStepBeforeTheTorrentIsAdded",
         {3},
         1,
         with([](Script& s) { s.freeSpace = {99}; }),
         false,
         {"status DOWNLOADING.", "status UPDATE_ERROR."},
         {"fetch t/3.torrent"},
         "/launcher/update : 99 bytes free, 100 bytes needed",
         true},
        {"SharedArchivesOfEarlierStepsMakeRoom",
         {2},
         1,
         with([](Script& s) {
             s.freeSpace = {40, 140};
             s.shared = 100;
         }),
         true,
         plus(downloaded,
              {"status EXTRACTING", "text 1 / 1", "total 1/1", "status UPDATE_COMPLETE."}),
         plus({"fetch t/2.torrent", "stop sharing"},
              {"add 2.torrent", "start", "hash", "extract 2.zip 1/1", "record 2"}),
         "stops sharing the archives of earlier steps (100 bytes) to make room"},
        {"SharedArchivesThatAreNotEnoughStillEndTheStep",
         {3},
         1,
         with([](Script& s) {
             s.freeSpace = {40, 90};
             s.shared = 50;
         }),
         false,
         {"status DOWNLOADING.", "status UPDATE_ERROR."},
         {"fetch t/3.torrent", "stop sharing"},
         "/launcher/update : 90 bytes free, 100 bytes needed",
         true},
        {"NoRoomForAllButForTheRestGoesOnAfterTheCheck",
         {2},
         1,
         with([](Script& s) {
             s.freeSpace = {60};
             s.polls = {checking(), checked(50), half(), whole()};
         }),
         true,
         {"status DOWNLOADING.", "total 50/100", "status ARRANGEMENT.", "status EXTRACTING",
          "text 1 / 1", "total 1/1", "status UPDATE_COMPLETE."},
         {"fetch t/2.torrent", "add 2.torrent", "check", "resume", "hash", "extract 2.zip 1/1",
          "record 2"}},
        {"NoRoomForTheRestHoldsTheTorrentAndFails",
         {2},
         1,
         with([](Script& s) {
             s.freeSpace = {40};
             s.polls = {checking(), checked(50)};
         }),
         false,
         {"status DOWNLOADING.", "status UPDATE_ERROR."},
         {"fetch t/2.torrent", "add 2.torrent", "check"},
         "/launcher/update : 40 bytes free, 50 bytes needed",
         true},
        {"DiskThatFillsDuringTheDownloadIsNamed",
         {2},
         1,
         with([](Script& s) {
             s.freeSpace = {100, 10};
             s.polls = {half(), writesStopped(60)};
         }),
         false,
         {"status DOWNLOADING.", "total 30/100", "status UPDATE_ERROR."},
         added,
         "/launcher/update : 10 bytes free, 40 bytes needed",
         true},
        {"FullDiskWithFreeSpaceNotKnownIsNamedWithoutFigures",
         {2},
         1,
         with([](Script& s) {
             s.freeSpace = {100, std::nullopt};
             s.polls = {half(), [] {
                            auto state = failed(60, 100, "no space left on device");
                            state.diskFull = true;
                            return state;
                        }()};
         }),
         false,
         {"status DOWNLOADING.", "total 30/100", "status UPDATE_ERROR."},
         added,
         "not enough disk space : ",
         true},
    };
}

class UpdateStepRunnerTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const fs::path keys = TEST_KEY_DIR;
        ASSERT_TRUE(loadCheckKey(hexOf(readAll(keys / "check.der"))));
        fs::current_path(sandbox_.root());
    }
    void TearDown() override { fs::current_path(previous_); }

    const fs::path previous_ = fs::current_path();
    Sandbox sandbox_{"update_step"};
};

TEST_P(UpdateStepRunnerTest, Outcome) {
    const Case& c = GetParam();
    std::list<config::UpdateEntry> entries;
    for (const int version : c.versions) entries.push_back(step(version));
    if (c.checkValue) entries.front().validation = c.checkValue;
    // Partly downloaded archives stand where the step downloads them.
    sandbox_.write("launcher/update/2.zip", "archive");

    RecordingHandler ui;
    FakeOutside outside(c.script, c.recorded);
    outside.statement_ = c.statement;
    const bool succeeded = runUpdateSteps(ui, entries, c.versions.back(), outside);

    EXPECT_EQ(succeeded, c.succeeds);
    EXPECT_EQ(ui.log().lines({UiCall::status, UiCall::progressText, UiCall::totalProgress}), c.ui);
    EXPECT_EQ(outside.events, c.events);
    const auto logged = ui.log().logLines();
    EXPECT_TRUE(*c.logged == '\0' || std::any_of(logged.begin(), logged.end(),
                                                 [&](const std::string& line) {
                                                     return line.find(c.logged) !=
                                                            std::string::npos;
                                                 }))
        << "no log line holds: " << c.logged;
    EXPECT_EQ(fs::exists(sandbox_ / "launcher/update/2.zip"), c.archiveKept);
    // An applied step shares its archive rather than removing it; a refused one takes
    // its torrent out of the engine before it removes the archive.
    const bool applied = std::find(outside.events.begin(), outside.events.end(), "record 2") !=
                             outside.events.end() &&
                         succeeded;
    if (applied) {
        EXPECT_EQ(outside.shared, std::vector<std::string>{"2.zip"});
    }
    if (outside.dropped > 0) {
        EXPECT_FALSE(c.archiveKept);
    }
    EXPECT_LE(outside.dropped, 1);
}

// Between two polls the step waits on the torrent, which the engine wakes as soon as the
// download ends, and never longer than 50 ms: the progress, a shutdown and a pause the
// player asks for are still seen at that pace. Nothing else pauses it, so a step whose
// torrent tells of each change goes from poll to poll without sleeping.
TEST_F(UpdateStepRunnerTest, TheDownloadWaitIsTheTorrentsToEndEarly) {
    std::list<config::UpdateEntry> entries{step(2)};
    Script script;
    script.polls = {half(), half(), half(), whole()};
    RecordingHandler ui;
    FakeOutside outside(script, 1);
    EXPECT_TRUE(runUpdateSteps(ui, entries, 2, outside));
    using Wait = std::pair<std::chrono::milliseconds, int>;
    EXPECT_EQ(outside.waits, (std::vector<Wait>{{50ms, 1}, {50ms, 2}, {50ms, 3}}));
}

// While the archive downloads, the bytes the torrent holds as final from its start may be
// hashed already; only where the archive is the torrent's one file do its bytes start
// where the torrent's do.
TEST_F(UpdateStepRunnerTest, TheArchiveIsHashedAsItsPiecesStandInOrder) {
    const auto prefix = [](std::int64_t bytes) {
        transfer::TorrentProgress state = half();
        state.finalPrefix = bytes;
        return state;
    };
    using Ahead = std::pair<std::string, std::int64_t>;
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "the archive alone" : "the archive and another file");
        std::list<config::UpdateEntry> entries{step(2)};
        Script script;
        script.polls = {prefix(0), prefix(40), prefix(60), whole()};
        if (!alone) script.torrentNames = {"2.zip", "readme.txt"};
        RecordingHandler ui;
        FakeOutside outside(script, 1);
        EXPECT_TRUE(runUpdateSteps(ui, entries, 2, outside));
        const std::vector<Ahead> expected =
            alone ? std::vector<Ahead>{{"2.zip", 40}, {"2.zip", 60}, {"2.zip", 0}}
                  : std::vector<Ahead>{};
        EXPECT_EQ(outside.aheads, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, UpdateStepRunnerTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace logic
