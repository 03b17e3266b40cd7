// data/internal.txt, the optional INI file that overrides download addresses.
#include <cstdint>

#include "fuzz/scratch.h"
#include "launcher/config/override_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::writeScratchFile("data/internal.txt", data, size);
    config::LauncherOption servers;
    servers.firstServer = L"http://first.example";
    servers.secondServer = L"http://second.example";
    (void)config::urlInfoUrls(L"urlinfo_new.ini", servers);
    (void)config::launcherUrls(L"quarn.exe", servers);
    (void)config::downloadUrls(L"1.torrent", servers);
    (void)config::fileCheckUrl(L"data/a.dat", servers);
    (void)config::launcherUpdateEnabled();
    return 0;
}
