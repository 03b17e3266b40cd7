// Fetches one torrent with the launcher's engine the way the update procedure waits for
// it (status polled every 50 ms until seeding and finished), then shuts the engine down.
//   torrent_fetch TORRENT SAVE_DIRECTORY
// Exit status 0 when the torrent completed. Run only inside an isolated network namespace.
#include <chrono>
#include <cstdio>
#include <thread>

#include "launcher/transfer/torrent_thread.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TORRENT SAVE_DIRECTORY\n", argv[0]);
        return 2;
    }
    torrentThread engine{InterfaceHandler{}};
    const auto torrent = engine.addTorrent(argv[1], argv[2]);
    if (!torrent.is_valid()) return 1;
    for (;;) {
        const auto status = torrent.status();
        if (status.is_seeding && status.is_finished) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
