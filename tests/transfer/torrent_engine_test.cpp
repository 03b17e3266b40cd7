// The torrent engine against real data paths on loopback: nginx as a web seed, aria2c
// as an outside seeding peer, torrents made by mktorrent.
#include <gtest/gtest.h>

#include <libtorrent/address.hpp>
#include <libtorrent/socket.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_status.hpp>

#include "launcher/common/strings.h"
#include "launcher/transfer/step_torrent.h"
#include "launcher/transfer/torrent_thread.h"
#include "settings/build_settings.h"
#include "tests/support/isolated_network.h"
#include "tests/support/ui_recorder.h"
#include "tests/transfer/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace lt = libtorrent;
using namespace std::chrono_literals;

// Waits until the torrent reports what the update procedure waits for.
bool waitUntilComplete(const lt::torrent_handle& torrent, std::chrono::seconds limit) {
    // The deadline uses the steady clock, so a change of the system time cannot stretch or cut the
    // wait. The status is read before the first sleep, so a torrent that is already complete
    // returns at once.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto status = torrent.status();
        // Both flags are asked for because libtorrent also calls a torrent finished when just its
        // wanted pieces are there; seeding means it has all of them.
        if (status.is_seeding && status.is_finished) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The whole text must match, and the kind too: a status word with the same text does not count as
// a log line.
bool hasLine(const std::vector<UiCall>& events, const std::string& line) {
    for (const auto& event : events) {
        if (event.kind == UiCall::log && event.text == line) return true;
    }
    return false;
}

// Index of the first event that logs `line`, or events.size().
std::size_t indexOfLine(const std::vector<UiCall>& events, const std::string& line) {
    std::size_t at = 0;
    // The bounds test has to come first, as it guards both reads of `events[at]`. A caller that
    // loops from the result plus one would check nothing if the line were absent, so the tests
    // wait for the line before they look it up.
    while (at < events.size() && !(events[at].kind == UiCall::log && events[at].text == line)) {
        ++at;
    }
    return at;
}

// Each test gets its own sandbox, nginx, UI record and port range. A test builds its torrent
// first, then starts a local engine, which is destroyed before the fixture's members that it was
// given.
class TorrentEngine : public testing::Test {
protected:
    // DHT is on and has router names set, so an engine must not start where it could reach outside
    // hosts. A fatal failure in SetUp makes googletest skip the test body; the fixture's
    // constructor has already run by then.
    void SetUp() override {
        if (!onlyLoopbackNetwork()) GTEST_FAIL() << kNeedsIsolatedNetwork;
    }
    TorrentEngine() {
        fs::create_directory(sandbox / "www");
        fs::create_directory(sandbox / "save");
        // Ten ports are the configured one plus the nine retries of the default settings. Starting
        // at 7000, for example, the session may try 7000 to 7009.
        config.listenPort = fixtures::freePortRange(10);
    }

    // A single-file torrent of `size` random bytes named `name`, published under www/,
    // with `webSeed` as its web seed (none when empty).
    std::string makeTorrent(const std::string& name, std::size_t size,
                            const std::string& webSeed = {}) {
        // `content` keeps just the latest torrent's bytes, so a test that makes two torrents can
        // compare only the second one with it.
        content = fixtures::randomBytes(size, static_cast<unsigned>(size));
        fixtures::writeFile(sandbox / "www" / name, content);
        std::string torrent = (sandbox / (name + ".torrent")).string();
        // mktorrent takes the piece length as a power of two: 16 gives 64 KiB pieces, so a 3 MiB
        // file has 48 of them. No tracker is named, which leaves web seeds and peers given by hand
        // as sources.
        std::vector<std::string> command{"mktorrent", "-l", "16", "-o", torrent};
        if (!webSeed.empty()) command.insert(command.end(), {"-w", webSeed});
        command.push_back((sandbox / "www" / name).string());
        // An ASSERT cannot be used in a function that returns a value, so the path is returned
        // even when mktorrent fails, with the failure already recorded.
        EXPECT_TRUE(fixtures::runProgram(command, sandbox / "mktorrent.log"));
        return torrent;
    }

    std::string saveDirectory() const { return (sandbox / "save").string(); }

    // Declared first because nginx and the paths below are built from it; members are destroyed in
    // reverse, so it also goes last.
    fixtures::Sandbox sandbox;
    // The /slow/ location limits a connection to 1 MiB per second, which makes a 3 MiB file last
    // long enough for the polling to see it half done.
    fixtures::Nginx nginx{sandbox / "www", {"location /slow/ { alias @ROOT@/; limit_rate 1m; }"}};
    RecordingHandler ui;
    transfer::TorrentSessionConfig config = transfer::defaultTorrentSessionConfig();
    std::string content;
};

TEST_F(TorrentEngine, SessionRunsWithTheLaunchersSettings) {
    transfer::torrentThread engine(ui, config);
    const lt::settings_pack session = engine.sessionSettings();
    EXPECT_EQ(static_cast<std::uint32_t>(session.get_int(lt::settings_pack::alert_mask)),
              0xFFFFF1DFu);
    EXPECT_EQ(session.get_str(lt::settings_pack::peer_fingerprint), "-LT1200-");
    EXPECT_FALSE(session.get_bool(lt::settings_pack::ban_web_seeds));
    EXPECT_FALSE(session.get_bool(lt::settings_pack::use_dht_as_fallback));
    EXPECT_TRUE(session.get_bool(lt::settings_pack::enable_dht));
    EXPECT_TRUE(session.get_bool(lt::settings_pack::allow_multiple_connections_per_ip));
    const std::string onPort = ":" + std::to_string(settings::kDhtRouterPort);
    EXPECT_EQ(session.get_str(lt::settings_pack::dht_bootstrap_nodes),
              std::string(settings::kDhtRouters[0]) + onPort + "," + settings::kDhtRouters[1] +
                  onPort + "," + settings::kDhtRouters[2] + onPort);
    // A value only the high-performance seed preset sets.
    EXPECT_EQ(session.get_int(lt::settings_pack::alert_queue_size),
              lt::high_performance_seed().get_int(lt::settings_pack::alert_queue_size));
    EXPECT_NE(session.get_int(lt::settings_pack::alert_queue_size),
              lt::default_settings().get_int(lt::settings_pack::alert_queue_size));
    EXPECT_EQ(session.get_int(lt::settings_pack::max_retry_port_bind), 9);
    const std::string port = std::to_string(config.listenPort);
    EXPECT_EQ(session.get_str(lt::settings_pack::listen_interfaces),
              "0.0.0.0:" + port + ",[::]:" + port);
}

// Under a download limit the library reads a web seed's answer only once the limit has
// granted the whole request: requests of half a second's worth keep the progress moving
// (at 2 MiB/s the library's 16 MiB request stood still for eight seconds).
TEST_F(TorrentEngine, WebSeedRequestsFollowTheDownloadLimit) {
    transfer::torrentThread engine(ui, config);
    const auto requestBytes = [&engine] {
        return engine.sessionSettings().get_int(lt::settings_pack::urlseed_max_request_bytes);
    };
    EXPECT_EQ(requestBytes(), 16 << 20);  // the library's own, without a limit
    const struct {
        std::uint64_t limit;
        int request;
    } cases[] = {
        {2 << 20, 1 << 20}, {1000, 16 << 10}, {std::uint64_t{1} << 40, 16 << 20}, {0, 16 << 20}};
    for (const auto& c : cases) {
        engine.setRateLimits(c.limit, 0);
        EXPECT_EQ(requestBytes(), c.request) << c.limit;
    }
}

TEST_F(TorrentEngine, DefaultBuildListensFrom6881) {
    // A fresh config is read because the fixture has replaced the port in its own. No engine
    // starts, so port 6881 need not be free.
    const transfer::TorrentSessionConfig defaults = transfer::defaultTorrentSessionConfig();
    EXPECT_EQ(defaults.listenPort, 6881);
    EXPECT_EQ(defaults.portRetries, 9);
    EXPECT_EQ(defaults.dhtRouters.size(), 3u);
}

// The whole archive comes from the web seed; progress and rate reach the UI while it
// downloads, and the finish is reported once.
TEST_F(TorrentEngine, DownloadsThroughTheWebSeedAlone) {
    const std::string torrent = makeTorrent("step.bin", 3 << 20, nginx.url("/slow/step.bin"));
    transfer::torrentThread engine(ui, config);
    const lt::torrent_handle handle = engine.addTorrent(torrent, saveDirectory());
    ASSERT_TRUE(handle.is_valid());
    ASSERT_TRUE(waitUntilComplete(handle, 30s));
    EXPECT_EQ(fixtures::readFile(sandbox / "save" / "step.bin"), content);

    // libtorrent can be complete before the engine's next poll has told the UI, so the log line
    // needs a wait of its own.
    ASSERT_TRUE(ui.log().waitFor(
        [](const auto& events) { return hasLine(events, "step.bin download complete"); }, 5s));
    std::this_thread::sleep_for(300ms);  // a few more polling cycles
    const auto events = ui.log().calls();
    const std::size_t done = indexOfLine(events, "step.bin download complete");
    // Keeps the unsigned `done - 2` below from wrapping round. The finish is reported as three
    // events in a row: rate 0, item progress 1 of 1, then the log line.
    ASSERT_GE(done, 2u);
    EXPECT_EQ(events[done - 2].kind, UiCall::rate);
    EXPECT_EQ(events[done - 2].done, 0);
    EXPECT_EQ(events[done - 1].kind, UiCall::itemProgress);
    EXPECT_EQ(std::make_pair(events[done - 1].done, events[done - 1].total),
              std::make_pair(std::int64_t{1}, std::int64_t{1}));

    bool partial = false;
    bool rate = false;
    // Stops before the two closing events, whose total of 1 would fail the size check. With the
    // line at index 10, the loop covers 0 to 7. Writing it as `i + 2 < done` also avoids an
    // unsigned subtraction.
    for (std::size_t i = 0; i + 2 < done; ++i) {
        if (events[i].kind == UiCall::itemProgress) {
            EXPECT_EQ(events[i].total, std::int64_t{3} << 20);
            // One report strictly between nothing and everything is enough; how many there are
            // depends on timing.
            partial = partial || (events[i].done > 0 && events[i].done < events[i].total);
        }
        rate = rate || (events[i].kind == UiCall::rate && events[i].done > 0);
    }
    EXPECT_TRUE(partial);
    EXPECT_TRUE(rate);
    // Once finished, the torrent is no longer reported (but stays in the session).
    for (std::size_t i = done + 1; i < events.size(); ++i) {
        EXPECT_NE(events[i].kind, UiCall::itemProgress);
    }
    EXPECT_TRUE(handle.status().is_seeding);
    const auto requests = nginx.requestLines();
    ASSERT_FALSE(requests.empty());
    // Finding the text at position 0 means the request starts with it, and the trailing space
    // makes the path end there.
    EXPECT_EQ(requests.front().rfind("GET /slow/step.bin ", 0), 0u);
}

// The engine tells a step waiting on its torrent of the finish as the alert comes, so
// the step needs no poll to see it: a wait that ran its whole bound with the download
// still unfinished would mean the finish was left for a poll to find.
TEST_F(TorrentEngine, AFinishedDownloadEndsTheStepsWaitAtOnce) {
    const std::string torrent = makeTorrent("told.bin", 1 << 20, nginx.url("/slow/told.bin"));
    transfer::torrentThread engine(ui, config);
    const std::unique_ptr<transfer::StepTorrent> step =
        transfer::addStepTorrent(engine, torrent, saveDirectory());
    ASSERT_TRUE(step);
    step->start();
    int waits = 0;
    while (!step->progress().complete) {
        ASSERT_LT(++waits, 20) << "more changes told than the torrent went through";
        ASSERT_TRUE(step->awaitChange(10s)) << "the wait ran out: the finish was not told";
    }
    EXPECT_EQ(fixtures::readFile(sandbox / "save" / "told.bin"), content);
}

// A torrent starts as it is added, outside the session's queue (which would hold it
// paused until the session's next periodic pass); a held one asks its web seed for
// nothing until it is resumed, so its seeds can be changed first.
TEST_F(TorrentEngine, TorrentsStartAtOnceOrWhenResumed) {
    const std::string now = makeTorrent("now.bin", 256 << 10, nginx.url("/now.bin"));
    // Made second, so `content` holds the bytes of held.bin for the comparison at the end.
    const std::string held = makeTorrent("held.bin", 256 << 10, nginx.url("/held.bin"));
    transfer::torrentThread engine(ui, config);

    const lt::torrent_handle started = engine.addTorrent(now, saveDirectory());
    ASSERT_TRUE(started.is_valid());
    const lt::torrent_status status = started.status();
    // Both flags must be clear: an auto-managed torrent is started and paused by the session's
    // queue, not by its caller.
    EXPECT_FALSE(status.flags & lt::torrent_flags::paused);
    EXPECT_FALSE(status.flags & lt::torrent_flags::auto_managed);
    ASSERT_TRUE(waitUntilComplete(started, 30s));

    const lt::torrent_handle waiting =
        engine.addTorrent(held, saveDirectory(), transfer::torrentThread::Start::held);
    ASSERT_TRUE(waiting.is_valid());
    // The seed is swapped while the torrent is paused. After a resume, the old address could
    // already have been asked, and the request check at the end would fail.
    waiting.remove_url_seed(nginx.url("/held.bin"));
    waiting.add_url_seed(nginx.url("/slow/held.bin"));
    // Leaves time for a request or a write to show up if the torrent were running after all.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(waiting.status().flags & lt::torrent_flags::paused);
    EXPECT_EQ(fixtures::readFile(sandbox / "save" / "held.bin").size(), 0u);
    // Handles refer to a torrent rather than own one, so resuming through this copy also starts
    // what `waiting` refers to.
    lt::torrent_handle going = waiting;
    transfer::torrentThread::startHeld(going);
    ASSERT_TRUE(waitUntilComplete(waiting, 30s));
    EXPECT_EQ(fixtures::readFile(sandbox / "save" / "held.bin"), content);
    // The seed it was added with was never asked.
    for (const auto& line : nginx.requestLines()) EXPECT_NE(line.rfind("GET /held.bin ", 0), 0u);
}

// An outside client seeds; the test hands its address to the torrent.
TEST_F(TorrentEngine, DownloadsFromAnOutsideSeedingPeer) {
    // Made without a web seed, so the data can come from nowhere but the peer.
    const std::string torrent = makeTorrent("peer.bin", 2 << 20);
    const int seedPort = fixtures::freePort();
    // The integrity check lets aria2c find the complete file in www and seed it, and a ratio of 0
    // keeps it seeding however much it has sent. DHT, local discovery and peer exchange are off,
    // so the two clients meet only through `connect_peer`.
    fixtures::ChildProcess seed(
        {"aria2c", "--seed-ratio=0", "--check-integrity=true", "--enable-dht=false",
         "--enable-dht6=false", "--bt-enable-lpd=false", "--enable-peer-exchange=false",
         "--listen-port=" + std::to_string(seedPort), "--summary-interval=0",
         "--dir=" + (sandbox / "www").string(), torrent},
        sandbox / "aria2c.log");
    // The peer has to be listening before its address is handed over; aria2c's own log is shown if
    // it never does.
    ASSERT_TRUE(fixtures::waitForPort(seedPort)) << fixtures::readFile(sandbox / "aria2c.log");

    transfer::torrentThread engine(ui, config);
    const lt::torrent_handle handle = engine.addTorrent(torrent, saveDirectory());
    ASSERT_TRUE(handle.is_valid());
    handle.connect_peer(
        lt::tcp::endpoint(lt::make_address("127.0.0.1"), static_cast<std::uint16_t>(seedPort)));
    ASSERT_TRUE(waitUntilComplete(handle, 30s)) << fixtures::readFile(sandbox / "aria2c.log");
    EXPECT_EQ(fixtures::readFile(sandbox / "save" / "peer.bin"), content);
    EXPECT_TRUE(ui.log().waitFor(
        [](const auto& events) { return hasLine(events, "peer.bin download complete"); }, 5s));
}

// An origin that refuses with 503 is asked again: after its Retry-After when it sends
// one (here longer than the refusal lasts), else after a back-off from one second. The
// library alone would take the refusal for a missing file and never ask again.
TEST_F(TorrentEngine, RefusedWebSeedIsAskedAgainAfterItsRetryAfterOrABackOff) {
    fixtures::Nginx busy{
        sandbox / "www",
        {"location /wait/ { if (-f @ROOT@/closed) { add_header Retry-After 4 always; return "
         "503; } alias @ROOT@/; }",
         "location /busy/ { if (-f @ROOT@/closed) { return 503; } alias @ROOT@/; }"}};
    const struct {
        const char* location;
        std::chrono::milliseconds atLeast, atMost;
    } cases[] = {{"/wait/", 4000ms, 12000ms}, {"/busy/", 1000ms, 4000ms}};
    for (const auto& c : cases) {
        fixtures::writeFile(sandbox / "www" / "closed", "");
        const std::string name = std::string(c.location + 1, 4) + ".bin";
        const std::string torrent = makeTorrent(name, 1 << 20, busy.url(c.location + name));
        transfer::torrentThread engine(ui, config);
        const auto start = std::chrono::steady_clock::now();
        const lt::torrent_handle handle = engine.addTorrent(torrent, saveDirectory());
        ASSERT_TRUE(handle.is_valid());
        std::this_thread::sleep_for(800ms);
        EXPECT_TRUE(engine.trouble(handle).webSeedRetry.has_value()) << c.location;
        fs::remove(sandbox / "www" / "closed");
        ASSERT_TRUE(waitUntilComplete(handle, 20s)) << c.location;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(fixtures::readFile(sandbox / "save" / name), content) << c.location;
        EXPECT_GE(took, c.atLeast) << c.location;
        EXPECT_LT(took, c.atMost) << c.location;
        EXPECT_FALSE(engine.trouble(handle).webSeedRetry.has_value()) << c.location;
        EXPECT_EQ(engine.webSeeds(handle), std::vector<std::string>{busy.url(c.location + name)});
    }
}

// While a BitTorrent peer delivers, the web seed rests: it is out of the library's list
// (the engine still names it) and is asked again once the peers have gone quiet.
TEST_F(TorrentEngine, WebSeedRestsWhilePeersDeliver) {
    const std::string torrent = makeTorrent("shared.bin", 24 << 20, nginx.url("/slow/shared.bin"));
    const int seedPort = fixtures::freePort();
    auto seed = std::make_unique<fixtures::ChildProcess>(
        std::vector<std::string>{
            "aria2c", "--seed-ratio=0", "--check-integrity=true", "--enable-dht=false",
            "--enable-dht6=false", "--bt-enable-lpd=false", "--enable-peer-exchange=false",
            "--max-upload-limit=2M", "--listen-port=" + std::to_string(seedPort),
            "--summary-interval=0", "--dir=" + (sandbox / "www").string(), torrent},
        sandbox / "aria2c.log");
    ASSERT_TRUE(fixtures::waitForPort(seedPort)) << fixtures::readFile(sandbox / "aria2c.log");

    config.peerRateToRestWebSeeds = 256 << 10;
    transfer::torrentThread engine(ui, config);
    const lt::torrent_handle handle = engine.addTorrent(torrent, saveDirectory());
    ASSERT_TRUE(handle.is_valid());
    handle.connect_peer(
        lt::tcp::endpoint(lt::make_address("127.0.0.1"), static_cast<std::uint16_t>(seedPort)));
    ASSERT_TRUE(ui.log().waitFor(
        [](const auto& events) {
            for (const auto& event : events)
                if (event.kind == UiCall::log &&
                    event.text.find("the update server rests") != std::string::npos)
                    return true;
            return false;
        },
        10s));
    EXPECT_TRUE(handle.url_seeds().empty());
    EXPECT_EQ(engine.webSeeds(handle), std::vector<std::string>{nginx.url("/slow/shared.bin")});
    seed.reset();
    ASSERT_TRUE(waitUntilComplete(handle, 60s));
    EXPECT_EQ(fixtures::readFile(sandbox / "save" / "shared.bin"), content);
    const auto lines = ui.log().logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("the update server is asked again") != std::string::npos;
    }));
}

// A shared archive is removed once its bound of time is reached, and by stopSharing
// at once; until then it stays in the session, counted by sharedBytes.
TEST_F(TorrentEngine, SharedArchivesGoAtTheirBoundOrWhenSharingStops) {
    config.shareSeconds = 2;
    const std::string first = makeTorrent("first.bin", 1 << 20, nginx.url("/first.bin"));
    const std::string second = makeTorrent("second.bin", 1 << 20, nginx.url("/second.bin"));
    transfer::torrentThread engine(ui, config);
    const lt::torrent_handle one = engine.addTorrent(first, saveDirectory());
    ASSERT_TRUE(waitUntilComplete(one, 20s));
    engine.keepSharing(one, common::toWide((sandbox / "save" / "first.bin").string()));
    EXPECT_EQ(engine.sharedBytes(), 1u << 20);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(fs::exists(sandbox / "save" / "first.bin"));
    EXPECT_TRUE(one.is_valid());
    ASSERT_TRUE(ui.log().waitFor(
        [](const auto& events) {
            return hasLine(events, "stopped sharing first.bin : shared for 2 s");
        },
        10s));
    const auto deadline = std::chrono::steady_clock::now() + 6s;
    while (fs::exists(sandbox / "save" / "first.bin") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fs::exists(sandbox / "save" / "first.bin"));
    EXPECT_EQ(engine.sharedBytes(), 0u);

    const lt::torrent_handle two = engine.addTorrent(second, saveDirectory());
    ASSERT_TRUE(waitUntilComplete(two, 20s));
    engine.keepSharing(two, common::toWide((sandbox / "save" / "second.bin").string()));
    engine.stopSharing();
    EXPECT_FALSE(fs::exists(sandbox / "save" / "second.bin"));
    EXPECT_FALSE(two.is_valid());
    EXPECT_EQ(engine.sharedBytes(), 0u);
}

// Adding the same torrent twice lists it twice; its finish removes both entries, so
// nothing is reported for it afterwards.
TEST_F(TorrentEngine, FinishRemovesEveryEntryOfTheTorrent) {
    const std::string torrent = makeTorrent("twice.bin", 1 << 20);
    // The data is already in the save directory, so the torrent finishes by checking it, with no
    // source needed.
    fs::copy_file(sandbox / "www" / "twice.bin", sandbox / "save" / "twice.bin");
    transfer::torrentThread engine(ui, config);
    const lt::torrent_handle first = engine.addTorrent(torrent, saveDirectory());
    const lt::torrent_handle second = engine.addTorrent(torrent, saveDirectory());
    ASSERT_TRUE(first.is_valid());
    // A session holds a torrent once per info hash, so the second add gives a handle to the same
    // torrent; the doubling is in the engine's own list.
    EXPECT_EQ(first, second);
    ASSERT_TRUE(ui.log().waitFor(
        [](const auto& events) { return hasLine(events, "twice.bin download complete"); }, 10s));
    // Gives an entry left in the list time to be polled and reported again.
    std::this_thread::sleep_for(400ms);
    const auto events = ui.log().calls();
    const std::size_t done = indexOfLine(events, "twice.bin download complete");
    for (std::size_t i = done + 1; i < events.size(); ++i) {
        EXPECT_NE(events[i].kind, UiCall::itemProgress);
        EXPECT_NE(events[i].kind, UiCall::rate);
    }
    // Comparing the full list shows that the two entries led to one finish line and that neither
    // add logged anything.
    EXPECT_EQ(ui.log().logLines(), std::vector<std::string>{"twice.bin download complete"});
}

TEST_F(TorrentEngine, FailedAddsLogTheReasonAndGiveAnInvalidHandle) {
    const std::string good = makeTorrent("good.bin", 64 << 10);
    fixtures::writeFile(sandbox / "corrupt.torrent", "d8:announce");
    // Full paths of exactly `bytes` bytes below the sandbox, in names of 100 bytes.
    auto pathOf = [&](std::size_t bytes) {
        std::string path = (sandbox / "d").string();
        while (path.size() < bytes) path += path.size() % 100 == 0 ? '/' : 'x';
        return path;
    };
    struct Case {
        const char* name;
        std::string torrent;
        std::string save;
        std::string logged;  // empty: added
    };
    const Case cases[] = {
        {"missing file", (sandbox / "none.torrent").string(), saveDirectory(),
         "No such file or directory"},
        {"not a torrent", (sandbox / "corrupt.torrent").string(), saveDirectory(),
         "unexpected end of file in bencoded string"},
        // Longer than any system takes (PATH_MAX bytes, 32,767 UTF-16 units): said so.
        {"torrent path too long", pathOf(40000), saveDirectory(),
         "path too long: " + pathOf(40000)},
        {"save path too long", good, pathOf(40000), "path too long: " + pathOf(40000)},
        // Longer than the old Windows limit of 259 units is no reason to refuse.
        {"save path beyond 260", good, pathOf(300), ""},
        {"no save path", good, "", "Invalid argument"},
    };
    transfer::torrentThread engine(ui, config);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = ui.log().logLines().size();
        const lt::torrent_handle handle = engine.addTorrent(c.torrent, c.save);
        EXPECT_EQ(handle.is_valid(), c.logged.empty());
        const auto lines = ui.log().logLines();
        if (c.logged.empty()) {
            EXPECT_EQ(lines.size(), before);
        } else {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), c.logged);
        }
    }
}

TEST_F(TorrentEngine, TakenPortMovesTheSessionToTheNextOne) {
    fixtures::PortBlocker taken(config.listenPort, 1);
    // Without the port really held, the session would take it and the test would prove nothing.
    ASSERT_EQ(taken.held(), 1u);
    transfer::torrentThread engine(ui, config);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The session opens its ports in the background, so the port is polled for up to five seconds.
    // If 7000 is held, 7001 is expected.
    while (engine.listenPort() != config.listenPort + 1 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(engine.listenPort(), config.listenPort + 1);
}

TEST_F(TorrentEngine, WholePortRangeTakenStillDownloads) {
    // Blocks the configured port and all nine retries.
    fixtures::PortBlocker taken(config.listenPort, 10);
    ASSERT_EQ(taken.held(), 10u);
    // A web seed is reached by an outgoing connection, which needs no listening port.
    const std::string torrent = makeTorrent("closed.bin", 512 << 10, nginx.url("/closed.bin"));
    transfer::torrentThread engine(ui, config);
    const lt::torrent_handle handle = engine.addTorrent(torrent, saveDirectory());
    ASSERT_TRUE(handle.is_valid());
    ASSERT_TRUE(waitUntilComplete(handle, 30s));
    EXPECT_EQ(fixtures::readFile(sandbox / "save" / "closed.bin"), content);
    const int port = engine.listenPort();
    // Either nothing listens (0) or the port lies outside the blocked range: with 7000 configured,
    // 7000 to 7009 would fail.
    EXPECT_TRUE(port == 0 || port < config.listenPort || port >= config.listenPort + 10) << port;
}

}  // namespace
