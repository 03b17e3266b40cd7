#include "launcher/transfer/http_download.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "launcher/common/disk_space_text.h"
#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "launcher/transfer/request_address.h"
#include "launcher/transfer/transfer_gate.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/connect_error.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/http_exchange.h"
#include "platform/replace_file.h"
#include "settings/build_settings.h"

namespace transfer {
namespace {

constexpr long kConnectTimeoutSeconds = 5;
// libcurl hands the body over in pieces of at most this size, each written to the file
// as it comes. libcurl's own default (16 KiB) costs a write per 16 KiB, and a stream
// buffer in between would copy every byte once more.
constexpr long kReceiveBufferBytes = 512L * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// A server that accepted the request and then sends nothing (no answer, or a body that
// stopped) fails the download after this long, so that the other address is tried and a
// player never waits on a dead server. A server that sends fewer bytes than seconds in
// that time (a byte every few seconds) fails the same way: at that pace a file never
// arrives.
constexpr auto kNoDataBound = std::chrono::seconds(settings::kHttpNoDataSeconds);
constexpr std::uint64_t kLeastBytesPerBound = settings::kHttpNoDataSeconds;
// Headers of all the answers of one download (redirects included), far above any real
// server's: a server that sends header lines without end is cut off here.
constexpr std::uint64_t kMostHeaderBytes = std::uint64_t{256} << 10;
// The log texts ("request address", "redirect address") are part of what support
// staff read in the launcher's log; keep them byte for byte.
constexpr char kRequestLogPrefix[] = "요청 주소 : ";
constexpr char kRedirectLogPrefix[] = "리다이렉트 주소: ";
// Every failed attempt leaves one line: "download failed : <address> : <reason>".
constexpr char kFailureLogPrefix[] = "download failed : ";

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// What the libcurl callbacks of one transfer share. libcurl only reports that writing
// failed; the reason (a full disk, a body over its limit, an error answer) is kept here.
struct Transfer {
    Transfer(CURL* handle, std::FILE* body, SizeLimit bound, const std::atomic<int>& owner,
             const DownloadProgress& report)
        : curl(handle),
          file(body),
          limit(bound),
          running(&owner),
          progress(&report),
          allowed(bound.allowed(std::nullopt)) {}

    CURL* curl;
    std::FILE* file;
    SizeLimit limit;
    const std::atomic<int>* running;
    const DownloadProgress* progress;

    std::optional<std::uint64_t> announced;  // Content-Length of the 200 answer
    std::uint64_t allowed;
    std::uint64_t written = 0;
    int writeError = 0;
    bool tooLarge = false;
    long refusedStatus = 0;  // an answer other than 200, whose body is not wanted
    std::chrono::steady_clock::time_point lastProgress{};
    std::string etag, lastModified;  // validators of the answer, when usable

    // Any byte of an answer, headers included, shows the server is there; only the body
    // counts towards the pace.
    std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point windowStart = lastData;
    std::uint64_t windowBytes = 0;
    std::uint64_t headerBytes = 0;
    std::string stalled;           // why the transfer was given up, when the server went quiet
    std::uint64_t speedLimit = 0;  // the player's limit this transfer was last given

    void received(std::size_t bytes, bool body) {
        lastData = std::chrono::steady_clock::now();
        if (body) windowBytes += bytes;
    }

    long status() const {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    std::int64_t total() const { return announced ? static_cast<std::int64_t>(*announced) : 0; }
};

// Keeps the value of an ETag or Last-Modified line of the answer; a status line starts
// a new block (a redirect's or an interim answer's validators are not the file's).
void noteValidator(Transfer& t, std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
        t.etag.clear();
        t.lastModified.clear();
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.remove_suffix(1);
    if (!usableValidator(value)) return;
    if (name == "etag") t.etag = value;
    if (name == "last-modified") t.lastModified = value;
}

// At the end of each header block: a 200 answer announcing more than the limit allows
// is refused before its body. Blocks of redirects and interim answers pass.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* state) {
    auto& t = *static_cast<Transfer*>(state);
    const std::size_t bytes = size * count;
    t.received(bytes, false);
    t.headerBytes += bytes;
    if (t.headerBytes > kMostHeaderBytes) return 0;
    const bool blockEnds =
        (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
    noteValidator(t, std::string_view(data, bytes));
    if (!blockEnds || t.status() != 200) return bytes;
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.announced.reset();
    if (length >= 0) t.announced = static_cast<std::uint64_t>(length);
    t.allowed = t.limit.allowed(t.announced);
    if (t.announced && *t.announced > t.allowed) {
        t.tooLarge = true;
        return 0;
    }
    return bytes;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* state) {
    auto& t = *static_cast<Transfer*>(state);
    const std::size_t bytes = size * count;
    if (bytes == 0) return 0;
    t.received(bytes, true);
    if (const long status = t.status(); status != 200) {
        t.refusedStatus = status;
        return 0;
    }
    if (bytes > t.allowed - t.written) {
        t.tooLarge = true;
        return 0;
    }
    if (std::fwrite(data, 1, bytes, t.file) != bytes) {
        t.writeError = errno;
        return 0;
    }
    t.written += bytes;
    return bytes;
}

std::string seconds(std::chrono::steady_clock::duration span) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count()) + " s";
}

// Whether the server has gone quiet for good: nothing at all for the bound, or a trickle
// of fewer bytes than seconds over a whole bound.
bool serverWentQuiet(Transfer& t, std::chrono::steady_clock::time_point now) {
    if (now - t.lastData >= kNoDataBound) {
        t.stalled = "no data for " + seconds(kNoDataBound);
        return true;
    }
    if (now - t.windowStart < kNoDataBound) return false;
    if (t.windowBytes == 0) {  // headers, then no body
        t.stalled = "no data for " + seconds(kNoDataBound);
        return true;
    }
    if (t.windowBytes < kLeastBytesPerBound) {
        t.stalled = "only " + std::to_string(t.windowBytes) + " bytes in " +
                    seconds(now - t.windowStart) + ", too slow to go on";
        return true;
    }
    t.windowStart = now;
    t.windowBytes = 0;
    return false;
}

constexpr auto kPausePoll = std::chrono::milliseconds(100);

// The player paused the transfers: nothing more is read from the connection while this
// returns, so the server's bytes wait in the network. A pause is no dead server: the
// bounds on a quiet one count again from the moment it ends. True when the launcher
// began shutting down meanwhile.
bool holdWhilePaused(Transfer& t) {
    if (!transferGate().paused()) return false;
    while (transferGate().paused()) {
        if (t.running->load() == 0) return true;
        std::this_thread::sleep_for(kPausePoll);
    }
    t.lastData = t.windowStart = std::chrono::steady_clock::now();
    t.windowBytes = 0;
    return false;
}

// A limit set while the transfer runs applies to it from now on.
void followSpeedLimit(Transfer& t) {
    const std::uint64_t limit = transferGate().downloadLimit();
    if (limit == t.speedLimit) return;
    t.speedLimit = limit;
    curl_easy_setopt(t.curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(limit));
}

// libcurl calls this at least about once a second, also while the server sends
// nothing; a non-zero answer aborts the transfer. This is what keeps a stalled server
// from holding up shutdown, or the player.
int onTick(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(state);
    if (t.running->load() == 0) return 1;
    if (holdWhilePaused(t)) return 1;
    followSpeedLimit(t);
    const auto now = std::chrono::steady_clock::now();
    if (serverWentQuiet(t, now)) return 1;
    if (*t.progress && t.written != 0 && now - t.lastProgress >= kProgressInterval) {
        t.lastProgress = now;
        (*t.progress)(static_cast<std::int64_t>(t.written), t.total());
    }
    return 0;
}

struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// If-None-Match / If-Modified-Since for the copy `revalidation` knows; none for a
// validator that could not be sent as one header line.
HeaderList conditionalHeaders(const Revalidation* revalidation) {
    curl_slist* list = nullptr;
    const auto add = [&list](const char* name, const std::string& value) {
        if (!usableValidator(value)) return;
        // On failure the list stays as it was: the answer is then a plain 200.
        if (curl_slist* longer = curl_slist_append(list, (name + value).c_str())) list = longer;
    };
    if (revalidation) {
        add("If-None-Match: ", revalidation->knownEtag);
        add("If-Modified-Since: ", revalidation->knownLastModified);
    }
    return HeaderList(list);
}

std::string osReason(int error) {
    return std::generic_category().message(error);
}

// Why a file could not be opened, from errno: a file another program holds is named,
// with what the player can do about it.
std::string openFailure(const std::wstring& file) {
    const int error = errno;
    if (platform::isHeldByOther(error)) return held_file::heldReason(common::toNarrow(file));
    return osReason(error);
}

std::wstring directoryOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? L"." : path.substr(0, slash == 0 ? 1 : slash);
}

// The one form a full disk takes in the log, with the figures when they are known.
// Asked after the partial file is gone, so "free" is what a new attempt would find.
std::string notEnoughDiskSpace(const std::wstring& target, std::optional<std::uint64_t> needed) {
    return common::notEnoughDiskSpace(target, platform::freeDiskSpace(directoryOf(target)), needed);
}

std::string writeFailure(const Transfer& t, const std::wstring& target, bool bodyComplete) {
    if (t.writeError == 0) return "write failed";
    if (platform::isDiskFull(t.writeError)) {
        // A body that arrived whole needs what was received, even when unannounced.
        return notEnoughDiskSpace(target, bodyComplete ? std::optional(t.written) : t.announced);
    }
    return "write failed : " + osReason(t.writeError);
}

// A short reason in plain words for the log, naming the cause a user can act on.
std::string transferFailure(CURLcode code, const Transfer& t, const char* detail) {
    if (code == CURLE_ABORTED_BY_CALLBACK && !t.stalled.empty()) return t.stalled;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "host name not resolved";
        case CURLE_COULDNT_CONNECT: {
            long error = 0;
            curl_easy_getinfo(t.curl, CURLINFO_OS_ERRNO, &error);
            if (platform::isConnectionRefused(error)) return "connection refused";
            return error != 0 ? "could not connect : " + platform::connectErrorText(error)
                              : "could not connect";
        }
        case CURLE_OPERATION_TIMEDOUT:
            return "timed out";
        case CURLE_ABORTED_BY_CALLBACK:
            return "stopped, the launcher is shutting down";
        default:
            break;
    }
    std::string reason = curl_easy_strerror(code);
    if (detail != nullptr && *detail != '\0') reason += std::string(" (") + detail + ")";
    return reason;
}

}  // namespace

bool usableValidator(std::string_view value) {
    constexpr std::size_t kLongestValidator = 256;
    if (value.empty() || value.size() > kLongestValidator) return false;
    for (const char c : value)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

bool downloadFile(const std::wstring& url, const std::wstring& localPath,
                  ui_bridge::InterfaceHandler& ui, const std::atomic<int>& running, SizeLimit limit,
                  const DownloadProgress& progress, const BeforePlacing& beforePlacing,
                  Revalidation* revalidation) {
    const std::string address = requestAddress(url);
    const std::string path = common::toNarrow(localPath);
    const std::wstring partial = partialPathFor(localPath);
    const auto fail = [&](const std::string& reason) {
        ui.writeLog(kFailureLogPrefix + address + " : " + reason);
        return false;
    };

    platform::prepareHttp();  // libcurl's process-wide set-up, shared with HttpSession
    const CurlHandle curl(curl_easy_init());
    if (!curl) return false;
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);

    // Nothing is sent when there is nowhere to put the answer.
    if (platform::isDirectory(localPath)) {
        return fail("cannot create the local file " + path + " : " + osReason(EISDIR));
    }
    // Left by a run that was killed, or an empty folder; what cannot be removed fails the
    // opening below, which reports it.
    common::removeQuietly(partial);
    File file(platform::createOwnFile(partial));
    if (!file) return fail("cannot create the local file " + path + " : " + openFailure(partial));
    // Unbuffered: each piece libcurl hands over is written straight from its buffer.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, kReceiveBufferBytes);

    Transfer t(curl.get(), file.get(), limit, running, progress);
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, onTick);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    t.speedLimit = transferGate().downloadLimit();
    curl_easy_setopt(curl.get(), CURLOPT_MAX_RECV_SPEED_LARGE,
                     static_cast<curl_off_t>(t.speedLimit));
    const HeaderList conditions(conditionalHeaders(revalidation));
    if (conditions) curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, conditions.get());
    const CURLcode transfer = curl_easy_perform(curl.get());
    // Some file systems report a failed write only when the file is closed: that too is
    // a failed download.
    const bool closed = std::fclose(file.release()) == 0;
    if (!closed && t.writeError == 0) t.writeError = errno;

    if (conditions && transfer == CURLE_OK && t.status() == 304) {
        common::removeQuietly(partial);
        ui.writeLog(kRequestLogPrefix + address);
        revalidation->unchanged = true;
        return false;
    }
    const bool refused = t.refusedStatus != 0 || (transfer == CURLE_OK && t.status() != 200);
    if (transfer != CURLE_OK || !closed || refused) {
        common::removeQuietly(partial);  // the failure is reported; the next try opens over it
        if (t.tooLarge) {
            return fail("larger than the " + std::to_string(t.allowed) + " bytes allowed");
        }
        if (t.headerBytes > kMostHeaderBytes) {
            return fail("answer headers longer than " + std::to_string(kMostHeaderBytes) +
                        " bytes");
        }
        if (refused) {
            ui.writeLog(kRequestLogPrefix + address);
            return fail("HTTP status " + std::to_string(t.status()));
        }
        if (t.writeError != 0 || transfer == CURLE_WRITE_ERROR || !closed) {
            return fail(writeFailure(t, localPath, transfer == CURLE_OK));
        }
        return fail(transferFailure(transfer, t, detail));
    }

    ui.writeLog(kRequestLogPrefix + address);
    // The replacement keeps what the old file was for (an executable stays one), made
    // writable for its owner as the old file would have been before it was overwritten.
    // The old file itself is not touched until the rename.
    // A file left read-only is still replaced and removed later: both go by the folder.
    if (platform::copyPermissions(localPath, partial)) (void)platform::clearReadOnly(partial);
    if (beforePlacing && !beforePlacing(partial)) {
        common::removeQuietly(partial);  // refused: the target stays as it was
        return false;
    }
    if (!platform::renameFileOver(partial, localPath)) {
        const bool held = platform::isHeldByOther(errno);
        common::removeQuietly(partial);  // the failure is reported; the next try opens over it
        return fail("cannot put the download in place of " + path +
                    (held ? " : " + held_file::heldReason(path) : std::string()));
    }
    if (revalidation) {
        revalidation->etag = t.etag;
        revalidation->lastModified = t.lastModified;
    }
    const auto done = static_cast<std::int64_t>(t.written);
    if (progress) progress(done, t.announced ? t.total() : done);
    const char* effective = nullptr;
    if (curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr && *effective != '\0') {
        ui.writeLog(kRedirectLogPrefix + std::string(effective));
    }
    return true;
}

std::wstring partialPathFor(const std::wstring& target) {
    constexpr std::size_t kLongestName = 255;
    const std::size_t suffix = std::wstring_view(kPartialSuffix).size();
    const auto slash = target.find_last_of(L"/\\");
    const std::size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    // Counted as UTF-8 bytes, which are never fewer than UTF-16 units: a name that fits
    // so fits everywhere.
    std::size_t bytes = 0, end = nameStart;
    for (; end < target.size(); ++end) {
        const auto c =
            static_cast<std::uint32_t>(std::char_traits<wchar_t>::to_int_type(target[end]));
        const std::size_t width = c < 0x80                      ? 1
                                  : c < 0x800                   ? 2
                                  : (c >= 0xD800 && c < 0xE000) ? 2
                                  : c < 0x10000                 ? 3
                                                                : 4;
        if (bytes + width > kLongestName - suffix) break;
        bytes += width;
    }
    if (end < target.size() && end > nameStart) {
        const auto last =
            static_cast<std::uint32_t>(std::char_traits<wchar_t>::to_int_type(target[end - 1]));
        if (last >= 0xD800 && last < 0xDC00) --end;  // half of a pair stays with its other half
    }
    return target.substr(0, end) + kPartialSuffix;
}

bool downloadFromPair(const UrlPair& urls, const std::wstring& localPath,
                      ui_bridge::InterfaceHandler& ui, const std::atomic<int>& running,
                      SizeLimit limit, const DownloadProgress& progress,
                      Revalidation* revalidation) {
    if (downloadFile(urls.first, localPath, ui, running, limit, progress, {}, revalidation))
        return true;
    if (urls.second == urls.first || running.load() == 0) return false;
    if (revalidation && revalidation->unchanged) return false;
    return downloadFile(urls.second, localPath, ui, running, limit, progress, {}, revalidation);
}

}  // namespace transfer
