// Fetches one file with the launcher's HTTP download.
//   http_fetch URL FILE
// Exit status 0 when the server answered 200 and the whole body arrived.
#include <atomic>
#include <cstdio>

#include "launcher/common/strings.h"
#include "launcher/transfer/http_download.h"
#include "launcher/ui_bridge/interface_handler.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL FILE\n", argv[0]);
        return 2;
    }
    ui_bridge::InterfaceHandler noUi;
    const std::atomic<int> running{1};
    // As large as the launcher lets its own executable grow.
    const auto limit = transfer::SizeLimit::atMost(~std::uint64_t{0});
    return transfer::downloadFile(common::toWide(argv[1]), common::toWide(argv[2]), noUi, running,
                                  limit)
               ? 0
               : 1;
}
