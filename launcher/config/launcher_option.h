// Where the update servers are and which region the installation belongs to, from
// launcher/update.cfg.
#pragma once

#include <string>

namespace config {

class LauncherOption {
public:
    virtual ~LauncherOption() = default;

    // The process's options, loaded from the current directory on the first call.
    // Concurrent first callers wait for that one load; afterwards the object is only
    // read. It lives until the process ends (detached threads may still read it then).
    static const LauncherOption& instance();

    // The process's options without ever waiting, for a crash handler: the loaded
    // object, or one loaded now when no load is under way. Null while another load is
    // under way, on whatever thread, the calling one included (it may have crashed in
    // the middle of it).
    static const LauncherOption* instanceWithoutWaiting();

    // One load of launcher/update.cfg below the current directory, without the
    // process-wide object (tests, tools). All fields stay empty when the file cannot
    // be read or is not well-formed XML.
    static LauncherOption load();

    std::wstring firstServer;   // scheme included; never ends in "/" after loading
    std::wstring secondServer;  // the fallback server, same form
    std::wstring regionCode;    // as written in update.cfg
};

}  // namespace config
