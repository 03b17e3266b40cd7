// Single-file HTTP downloads: the .torrent of an update step, the file list of the
// integrity check and the files it repairs, the URL information file and the
// launcher's own executable all come through here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "launcher/transfer/download_limit.h"
#include "launcher/transfer/url_pair.h"

namespace ui_bridge {
class InterfaceHandler;
}  // namespace ui_bridge

namespace transfer {

// Bytes of the body received so far and its announced length (0 when the server did
// not announce one). Called on the downloading thread while a 200 answer arrives, a
// few times a second at most, and once more when the file is in place.
using DownloadProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Asked once the whole body is on the disk in the partial file at `partial`, just before
// it would take the target's place: true lets it (after whatever it did to finish the
// file, its mode say), false leaves the target as it was and removes the partial file.
// The download then fails without a line of its own: the caller says why.
using BeforePlacing = std::function<bool(const std::wstring& partial)>;

// A conditional download, for a file whose copy on the server is already known. The
// validators are the server's own text, kept only when they are short printable ASCII, so
// that what is sent back stays one header line each.
struct Revalidation {
    // Sent as If-None-Match / If-Modified-Since when not empty. A 304 answer to them
    // means the server still holds that copy: the target is left as it was, `unchanged`
    // is set and the download is false without a line of its own.
    std::string knownEtag;
    std::string knownLastModified;
    bool unchanged = false;
    // What a 200 answer said of its copy (empty when it sent no such header).
    std::string etag;
    std::string lastModified;
};

// Whether `value` may be sent back as a validator: 1 to 256 printable ASCII characters.
bool usableValidator(std::string_view value);

// Fetches `url` into the file at `localPath` (a full path), blocking the calling thread.
// True only when the server answered 200 and the whole body reached the disk. Spaces
// in the address are sent as "%20"; redirects are followed; connecting gives up after
// 5 s.
//
// The body goes to partialPathFor(`localPath`) beside the target, which replaces the
// target in one step (keeping the target's permission bits, writable for its owner)
// only once every byte is written and the file closed. On any failure the target is
// left as it was and the partial file is removed: a library in use, a configuration
// file or an earlier good copy is never cut short or turned into an error page.
//
// A body larger than `limit` allows is refused: before it starts when the server
// announces its length, else as soon as it grows past the limit. Error answers are not
// read at all.
//
// Logs the request address once the server has answered and, on success, the final
// address to `ui`; every failure logs "download failed : <address> : <reason>"
// (refused, timed out, name not resolved, the HTTP status, "larger than the N bytes
// allowed", "not enough disk space : <path> ...", a local file that cannot be created
// or written, with the OS reason, "no data for N s" when the server sent nothing for
// the bound of settings::kHttpNoDataSeconds, "only N bytes in N s, too slow to go on"
// when it sent fewer bytes than seconds in that time). The transfer has no overall time
// limit: a slow but steady one goes on. It stops within about a second once `running`
// reads 0 (the owner is shutting down), and the result is then false.
[[nodiscard]] bool downloadFile(const std::wstring& url, const std::wstring& localPath,
                                ui_bridge::InterfaceHandler& ui, const std::atomic<int>& running,
                                SizeLimit limit, const DownloadProgress& progress = {},
                                const BeforePlacing& beforePlacing = {},
                                Revalidation* revalidation = nullptr);

// downloadFile with `urls.first`; when that fails, once more with `urls.second` unless
// it is the same text (two empty addresses are the same), the owner is stopping or the
// first server answered that the known copy is unchanged.
[[nodiscard]] bool downloadFromPair(const UrlPair& urls, const std::wstring& localPath,
                                    ui_bridge::InterfaceHandler& ui,
                                    const std::atomic<int>& running, SizeLimit limit,
                                    const DownloadProgress& progress = {},
                                    Revalidation* revalidation = nullptr);

// Appended to a target's name for the file a download fills before it takes the
// target's place.
inline constexpr wchar_t kPartialSuffix[] = L".part";

// The file a download to `target` fills first: `target` + kPartialSuffix, its file name
// cut short (never inside a character) where the suffix would take it past the 255
// bytes or units a file system allows a name, so the longest names can be fetched too.
std::wstring partialPathFor(const std::wstring& target);

}  // namespace transfer
