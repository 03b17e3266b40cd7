// Single-file HTTP downloads: the .torrent of an update step, the file list of the
// integrity check and the files it repairs, the URL information file and the
// launcher's own executable all come through here.
#pragma once

#include <atomic>
#include <string>

#include "launcher/transfer/url_pair.h"

class InterfaceHandler;

namespace transfer {

// Fetches `url` into the file at `localPath` (a full path), blocking the calling thread.
// True only when the transfer completed and the server answered 200. Spaces in the
// address are sent as "%20"; redirects are followed; connecting gives up after 5 s.
// The file is created or truncated once it can be opened, and keeps whatever arrived,
// an error page included; nothing here deletes it. Logs the request address once the
// server has answered and, on success, the final address to `ui`; every failure logs
// "download failed : <address> : <reason>" (refused, timed out, name not resolved, the
// HTTP status, a local file that cannot be created or written, with the OS reason).
// A file that cannot be written out completely is a failure. The transfer has no time
// limit of its own but stops within about a second once `running` reads 0 (the owner
// is shutting down), and the result is then false.
bool downloadFile(const std::wstring& url, const std::wstring& localPath, InterfaceHandler& ui,
                  const std::atomic<int>& running);

// downloadFile with `urls.first`; when that fails, once more with `urls.second` unless
// it is the same text (two empty addresses are the same) or the owner is stopping.
bool downloadFromPair(const UrlPair& urls, const std::wstring& localPath, InterfaceHandler& ui,
                      const std::atomic<int>& running);

}  // namespace transfer
