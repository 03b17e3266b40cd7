// Whether this process may start anything that opens a BitTorrent session: DHT, UPnP,
// NAT-PMP and local discovery would reach other hosts, so tests do so only inside a
// network namespace whose one device is loopback (scripts/test runs ctest in one).
#pragma once

#include <fstream>
#include <string>

// True when the process's network namespace holds no device but "lo". Reads
// /proc/self/net/dev, which belongs to the caller's namespace (/sys/class/net does not);
// a program under Wine names it through a drive.
inline bool onlyLoopbackNetwork(const char* deviceList = "/proc/self/net/dev") {
    std::ifstream devices(deviceList);
    if (!devices) return false;
    std::string line;
    for (int header = 0; header < 2 && std::getline(devices, line); ++header) {
    }
    while (std::getline(devices, line)) {
        const auto colon = line.find(':');
        const auto first = line.find_first_not_of(' ');
        if (colon == std::string::npos || first == std::string::npos) continue;
        if (line.substr(first, colon - first) != "lo") return false;
    }
    return true;
}

// The message of a test that refuses to run outside such a namespace.
inline constexpr char kNeedsIsolatedNetwork[] =
    "starts a BitTorrent session: run it inside scripts/test's loopback-only network namespace";
