// Fetches one torrent with the launcher's engine the way the update procedure waits for
// it (status polled every 50 ms until seeding and finished), then shuts the engine down.
//   torrent_fetch TORRENT SAVE_DIRECTORY [SETTLE_MS [held]]
// "held" adds the torrent held and starts it at once, as the update procedure does
// once it has set the torrent's web seeds.
// Prints "added MSEC" on stderr: the Unix time in milliseconds at which the torrent was
// handed to the engine, so that a script can set it against the web seed's first request.
// Exit status 0 when the torrent completed. Run only inside an isolated network namespace.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "launcher/transfer/torrent_thread.h"

namespace {

long long unixMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s TORRENT SAVE_DIRECTORY [SETTLE_MS [held]]\n", argv[0]);
        return 2;
    }
    transfer::torrentThread engine{ui_bridge::InterfaceHandler{}};
    // The launcher's session has long been up when a step is added; SETTLE_MS lets it
    // come up first here too, so that its start-up is not counted as the step's.
    if (argc >= 4) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    const long long added = unixMillis();
    const bool held = argc == 5 && std::string(argv[4]) == "held";
    auto torrent = engine.addTorrent(
        argv[1], argv[2],
        held ? transfer::torrentThread::Start::held : transfer::torrentThread::Start::now);
    std::fprintf(stderr, "added %lld\n", added);
    if (!torrent.is_valid()) return 1;
    if (held) transfer::torrentThread::startHeld(torrent);
    for (;;) {
        const auto status = torrent.status();
        if (status.is_seeding && status.is_finished) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
