// The BitTorrent engine: one session for the launcher's life and a polling thread
// that reports the progress of the torrents it downloads.
#pragma once

#include <atomic>

#include "launcher/ui_bridge/interface_handler.h"

// Built by the process entry before the logic object and torn down after it.
// Holds its own copy of the main InterfaceHandler, so it never outlives its UI reach.
class torrentThread {
public:
    explicit torrentThread(InterfaceHandler ui);
    ~torrentThread();  // clears the running flag and stops the engine
    torrentThread(const torrentThread&) = delete;
    torrentThread& operator=(const torrentThread&) = delete;

    bool running() const { return running_.load() != 0; }

private:
    std::atomic<int> running_{1};
    InterfaceHandler ui_;
};
